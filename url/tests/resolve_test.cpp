// Resolution of references against a base, through both entry points:
// resolve_reference (views, one allocation) and split + resolve + text().
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace {

using namespace std::string_literals;

struct link_case {
  std::string reference;
  std::string link;
};

url::url split_ok(std::string_view text) {
  auto r = url::split(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message);
  return r.ok() ? *r : url::url{};
}

// Both entry points must give the same link; the test reports either one.
void expect_link(const url::url& base, const link_case& c) {
  SCOPED_TRACE("reference <" + c.reference + ">");
  auto direct = url::resolve_reference(base, c.reference);
  ASSERT_TRUE(direct.ok()) << direct.error().message;
  EXPECT_EQ(*direct, c.link);
  auto ref = url::split(c.reference);
  ASSERT_TRUE(ref.ok());
  const url::url link = url::resolve(base, *ref);
  EXPECT_EQ(link.text(), c.link);
  // A link splits again into the same text.
  auto again = url::split(link.text());
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(again->text(), c.link);
}

const std::string P = "https://a";
const std::string S = "https:";

TEST(Resolve, EdgeCasesAgainstHttpsABCDPQ) {
  const url::url base = split_ok("https://a/b/c/d;p?q");
  const std::vector<link_case> cases = {
      {"g", P + "/b/c/g"},
      {"./g", P + "/b/c/g"},
      {"../g", P + "/b/g"},
      {"../..", P + "/"},
      {"../../../../g", P + "/g"},
      {".", P + "/b/c/"},
      {"g/./h/../i", P + "/b/c/g/i"},
      {"", P + "/b/c/d;p?q"},
      {"#", P + "/b/c/d;p?q"},
      {"#s", P + "/b/c/d;p?q#s"},
      {"?", P + "/b/c/d;p?"},
      {"?y", P + "/b/c/d;p?y"},
      {"//", P + "/b/c/d;p?q"},
      {"//?y", P + "/b/c/d;p?y"},
      {"///g", P + "///g"},
      {"//g/x/../y", S + "//g/y"},
      {"HTTPS://G/X/../Y", S + "//G/Y"},
      {"mailto:x?subject=hi", "mailto:x?subject=hi"},
      {"JavaScript:Void(0)", "javascript:Void(0)"},
      {"a:b", "a:b"},
      {"https://", "https:"},
      {"https:/x", "https:/x"},
      {"https:///x", "https:///x"},
      {"a b", P + "/b/c/a%20b"},
      {" g ", P + "/b/c/%20g%20"},
      {"g(1)", P + "/b/c/g(1)"},
      {"g(1) x", P + "/b/c/g%281%29%20x"},
      {"%7e", P + "/b/c/%7e"},
      {"%7e x", P + "/b/c/~%20x"},
      {"a%2Fb", P + "/b/c/a%2Fb"},
      {"a%2Fb c", P + "/b/c/a/b%20c"},
      {"%2E%2E/g", P + "/b/c/%2E%2E/g"},
      {"\xC3\xA9", P + "/b/c/%C3%A9"},
      {"\xFF", P + "/b/c/%FF"},
      {"g+h", P + "/b/c/g+h"},
      {"g?a b", P + "/b/c/g?a b"},
      {"g?%zz", P + "/b/c/g?%zz"},
      {"#a b", P + "/b/c/d;p?q#a%20b"},
      {"#a'b", P + "/b/c/d;p?q#a'b"},
      {"#a'b c", P + "/b/c/d;p?q#a%27b%20c"},
      {"#x#y", P + "/b/c/d;p?q#x%23y"},
      {"#a\tb", P + "/b/c/d;p?q#a%09b"},
      {"./1a:b", P + "/b/c/1a:b"},
      {"//u!:p:q@g/", S + "//u%21:p%3Aq@g/"},
      {"//u:@g/", S + "//u:@g/"},
      {"//[::1]:80/x", S + "//[::1]:80/x"},
      {"//[fe80::1%25en0]/", S + "//[fe80::1%25en0]/"},
      {"//G:/", S + "//G:/"},
      {"//%c3%a9/", S + "//%C3%A9/"},
  };
  for (const auto& c : cases) expect_link(base, c);
}

// Cases beyond the table: where the two escaped forms meet, where the base
// itself is unusual, and what a relative link takes from the base.
TEST(Resolve, MergeAndBaseShapes) {
  struct row {
    const char* base;
    link_case c;
  };
  const std::vector<row> rows = {
      // A base without a path: the merge has no directory to keep.
      {"https://a", {"g", "https://a/g"}},
      {"https://a", {"", "https://a"}},
      {"https://a", {"..", "https://a/"}},
      // The base's fragment comes along only with an empty reference.
      {"https://a/b?q#f", {"", "https://a/b?q#f"}},
      {"https://a/b?q#f", {"#", "https://a/b?q#f"}},
      {"https://a/b?q#f", {"#g", "https://a/b?q#g"}},
      {"https://a/b?q#f", {"?", "https://a/b?"}},
      {"https://a/b?q#f", {"c", "https://a/c"}},
      // The base's written fragment (invalid as written) stays escaped.
      {"https://a/b#x y", {"", "https://a/b#x%20y"}},
      // A base's bare "?" is a flag of the base, not a query to take.
      {"https://a/b?", {"", "https://a/b"}},
      // User information of the base goes with its host.
      {"https://u:p@a/b", {"c", "https://u:p@a/c"}},
      {"https://u:p@a/b", {"//h/c", "https://h/c"}},
      // An empty user name still is user information.
      {"https://a/b", {"//@h/c", "https://@h/c"}},
      {"https://a/b", {"//@/c", "https://@/c"}},
      // A reference that is encoded anew and decodes to a leading "/" is
      // an absolute path, and its decoded dots are dot segments.
      {"https://a/b/c", {"%2Fx y", "https://a/x%20y"}},
      {"https://a/b/c", {"%2E%2E/x y", "https://a/x%20y"}},
      {"https://a/b/c", {"%2E%2E/x", "https://a/b/%2E%2E/x"}},
      // The base's escaped path is used, not its decoded one.
      {"https://a/x%2Fy/z", {"w", "https://a/x%2Fy/w"}},
      {"https://a/b c/d", {"e", "https://a/b%20c/e"}},
      // A base written with a single slash after the scheme.
      {"https:/b/c", {"d", "https:///b/d"}},
      // Opaque base: its opaque part is not a path, so the relative path
      // becomes "/y" under an empty host, and a non-empty path brings "//".
      {"mailto:x", {"y", "mailto:///y"}},
      // Dot segments in an absolute reference are removed, in an opaque
      // part they are not.
      {"https://a/", {"http://h/./x/../y/.", "http://h/y/"}},
      {"https://a/", {"x:./../y", "x:./../y"}},
      // The query is never touched, in the reference or the base.
      {"https://a/b?%zz x", {"", "https://a/b?%zz x"}},
      {"https://a/b", {"?\xFF #f", "https://a/b?\xFF #f"}},
      // Upper-case scheme letters in the base come out folded.
      {"HTTP://A/b", {"c", "http://A/c"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string("base <") + r.base + ">");
    expect_link(split_ok(r.base), r.c);
  }
}

TEST(Resolve, NulBytesAreOrdinaryAfterTheMainPartAndRefusedInIt) {
  const url::url base = split_ok("https://a/b");
  auto in_fragment = url::resolve_reference(base, "c#x\0y"s);
  ASSERT_TRUE(in_fragment.ok());
  EXPECT_EQ(*in_fragment, "https://a/c#x%00y");
  auto in_main = url::resolve_reference(base, "c\0d"s);
  ASSERT_FALSE(in_main.ok());
  EXPECT_EQ(in_main.error().message, "parse \"c\\x00d\": url: invalid control character in URL");
}

TEST(Resolve, LongReferencesHaveNoLimit) {
  const url::url base = split_ok("https://a/b");
  std::string ref;
  for (int i = 0; i < 20000; ++i) ref += "x/../";
  ref += std::string(100000, 'y') + " ";
  auto link = url::resolve_reference(base, ref);
  ASSERT_TRUE(link.ok());
  EXPECT_EQ(*link, "https://a/" + std::string(100000, 'y') + "%20");
}

}  // namespace

namespace {

// The rules themselves make a few links that do not split back into the same
// text (found by fuzzing); these pin that down so a change is noticed.
TEST(Resolve, LinksThatDoNotSplitBack) {
  const url::url base = split_ok("https://a/b/c/d;p?q");
  struct row {
    std::string reference;
    std::string link;
    std::string again;  // text of the link split again, or its refusal
  };
  const std::vector<row> rows = {
      // No authority is written for "s:/x", so a path that dot removal
      // leaves beginning with "//" reads back as an authority.
      {"s:/..//.//", "s://", "s:"},
      {"S:/\xBBG/..//\\X", "s://%5CX", R"(parse "s://%5CX": invalid URL escape "%5C")"},
      // Raw non-ASCII bytes pass in a zone, but their escapes do not.
      {"//[fe80::1%25\xC3\xA9]/", "https://[fe80::1%25%C3%A9]/",
       R"(parse "https://[fe80::1%25%C3%A9]/": invalid URL escape "%C3")"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.reference);
    auto link = url::resolve_reference(base, r.reference);
    ASSERT_TRUE(link.ok()) << link.error().message;
    EXPECT_EQ(*link, r.link);
    auto again = url::split(*link);
    EXPECT_EQ(again.ok() ? again->text() : again.error().message, r.again);
  }
}

}  // namespace
