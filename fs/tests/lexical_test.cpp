#include <gtest/gtest.h>

#include <string>

#include "fs/path.h"

namespace {

struct path_case {
  std::string in;
  std::string want;
};

TEST(PathClean, AppliesEachRule) {
  const path_case cases[] = {
      // Empty and trivial.
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"a", "a"},
      // Runs of "/" become one; no trailing "/" except the root.
      {"//", "/"},
      {"///a//b///", "/a/b"},
      {"a/b/", "a/b"},
      {"a//b", "a/b"},
      // "." elements vanish.
      {"./a", "a"},
      {"a/.", "a"},
      {"a/./b/./", "a/b"},
      {"/.", "/"},
      {"./", "."},
      {"./.", "."},
      // ".." takes back the element before it.
      {"a/b/../c", "a/c"},
      {"/a/b/c/../../d", "/a/d"},
      {"a/..", "."},
      {"a//b/./../c/", "a/c"},
      {"/a/..", "/"},
      // Nothing goes above the root.
      {"/..", "/"},
      {"/../a", "/a"},
      {"/a/../../b", "/b"},
      {"/../../..", "/"},
      // Leading ".." of a relative path stays, and is not taken back.
      {"..", ".."},
      {"../..", "../.."},
      {"../a", "../a"},
      {"a/../..", ".."},
      {"a/../../b", "../b"},
      {"../a/../..", "../.."},
      {"../../a/b/../..", "../.."},
      {".././a", "../a"},
      // Only the exact elements "." and ".." are special.
      {"...", "..."},
      {"a/..b/.c/b..", "a/..b/.c/b.."},
      // Bytes are bytes.
      {std::string("a\xff/\0b", 5), std::string("a\xff/\0b", 5)},
  };
  for (const path_case& c : cases) {
    EXPECT_EQ(fs::clean(c.in), c.want) << "clean(\"" << c.in << "\")";
  }
}

TEST(PathClean, IsIdempotent) {
  const std::string inputs[] = {"", "/", "a/../..", "//a/./b/", "../x/../../y", "/../a/b/.."};
  for (const std::string& in : inputs) {
    const std::string once = fs::clean(in);
    EXPECT_EQ(fs::clean(once), once) << in;
  }
}

TEST(PathDir, TakesUpToLastSlashThenCleans) {
  const path_case cases[] = {
      {"/a/b/crawler", "/a/b"},
      {"/crawler", "/"},
      {"crawler", "."},
      {"/a/b/", "/a/b"},
      {"", "."},
      {"/a/./b//../crawler", "/a"},
      {"/", "/"},
      {"//x", "/"},
      {"a/b", "a"},
      {"./x", "."},
      {"../x", ".."},
      {"../../bin/x", "../../bin"},
      // The last element is cut before cleaning, so a final ".." is the
      // element that is dropped, not one that takes back its parent.
      {"x/..", "x"},
      {"/a/b/..", "/a/b"},
      {"a/b/../../c", "."},
  };
  for (const path_case& c : cases) {
    EXPECT_EQ(fs::dir(c.in), c.want) << "dir(\"" << c.in << "\")";
  }
}

}  // namespace
