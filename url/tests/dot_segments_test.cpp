// Dot-segment removal, done in place: a table of cases, and every short
// path over a small alphabet against a plain implementation that builds a
// separate output (the in-place one must agree with it).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dot_segments.h"

namespace {

std::string remove_in_place(std::string_view prefix, std::string_view text) {
  std::string buf(prefix);
  buf.push_back('#');  // the scratch byte
  buf.append(text);
  url::detail::remove_dot_segments_in_place(buf, prefix.size());
  return buf;
}

// The removal as the rule states it, with an output of its own.
std::string remove_plain(std::string_view text) {
  if (text.empty()) return {};
  std::string out = "/";
  bool at_start = true;
  std::string_view last;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t slash = text.find('/', pos);
    const std::string_view seg = text.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    last = seg;
    if (seg == ".") {
      at_start = false;
    } else if (seg == "..") {
      const std::string s(out, 1);  // the output without its first byte
      const std::size_t i = s.rfind('/');
      out.resize(1);
      if (i == std::string::npos) {
        at_start = true;
      } else {
        out.append(s, 0, i);
      }
    } else {
      if (!at_start) out += '/';
      out.append(seg);
      at_start = false;
    }
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  if (last == "." || last == "..") out += '/';
  if (out.size() > 1 && out[1] == '/') out.erase(0, 1);
  return out;
}

TEST(DotSegments, Cases) {
  struct row {
    const char* in;
    const char* out;
  };
  const std::vector<row> rows = {
      {"", ""},
      {"/", "/"},
      {"g", "/g"},
      {"/b/c/g", "/b/c/g"},
      {"/b/c/./g", "/b/c/g"},
      {"/b/c/../g", "/b/g"},
      {"/b/c/../..", "/"},
      {"/b/c/../../../../g", "/g"},
      {"/b/c/.", "/b/c/"},
      {"/b/c/..", "/b/"},
      {"/b/c/g/./h/../i", "/b/c/g/i"},
      {".", "/"},
      {"..", "/"},
      {"./", "/"},
      {"../", "/"},
      {"./g", "/g"},
      {"//g", "//g"},
      {"///g", "///g"},
      {"/a//../b", "/a/b"},
      {"/a/.x/..y/...", "/a/.x/..y/..."},
      {"/%2E%2E/g", "/%2E%2E/g"},
      {"a/b/", "/a/b/"},
      {"/./a", "/a"},
      {"/.//a", "//a"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(remove_in_place("", r.in), r.out) << r.in;
    EXPECT_EQ(remove_plain(r.in), r.out) << r.in;
  }
}

// Text before the scratch byte (the link's scheme and host) stays untouched,
// and ".." never reaches into it.
TEST(DotSegments, LeavesThePrefixAlone) {
  EXPECT_EQ(remove_in_place("https://a", "/../../x"), "https://a/x");
  EXPECT_EQ(remove_in_place("https://a/b", ".."), "https://a/b/");
  EXPECT_EQ(remove_in_place("https://a", ""), "https://a");
}

// Every path of up to six pieces from {"", ".", "..", "a", "bc"} joined by
// "/", with and without a leading "/".
TEST(DotSegments, AgreesWithThePlainRuleOnAllShortPaths) {
  const std::vector<std::string> pieces = {"", ".", "..", "a", "bc"};
  std::vector<std::string> paths = {""};
  std::vector<std::string> frontier = {""};
  for (int depth = 0; depth < 6; ++depth) {
    std::vector<std::string> next;
    for (const auto& p : frontier) {
      for (const auto& piece : pieces) {
        std::string path = p;
        if (!path.empty()) path += '/';
        path += piece;
        next.push_back(std::move(path));
      }
    }
    paths.insert(paths.end(), next.begin(), next.end());
    frontier = std::move(next);
  }
  int checked = 0;
  for (const auto& p : paths) {
    for (const std::string& path : {p, "/" + p}) {
      ASSERT_EQ(remove_in_place("x:", path), "x:" + remove_plain(path)) << path;
      ++checked;
    }
  }
  EXPECT_GT(checked, 10000);
}

}  // namespace
