#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../src/eval_symlinks_internal.h"
#include "fs/path.h"
#include "temp_tree.h"

namespace {

using fs_test::scoped_cwd;
using fs_test::temp_tree;

// R/d/           directory          R/abs   -> R/d   (absolute)
// R/d/sub/       directory          R/rel   -> d     (relative)
// R/d/f          file               R/d/up  -> ../d/sub
// R/d/sub/back   -> ..              R/chain1 -> chain2 -> rel
// R/e/to_sub     -> ../d/sub        R/lf    -> d/f
// R/loop1 <-> R/loop2               R/dangling -> missing
class EvalSymlinks : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.make_dir("d");
    tree_.make_dir("d/sub");
    tree_.write_file("d/f", "x");
    tree_.make_dir("e");
    tree_.make_link(tree_.path("d"), "abs");
    tree_.make_link("d", "rel");
    tree_.make_link("../d/sub", "d/up");
    tree_.make_link("..", "d/sub/back");
    tree_.make_link("chain2", "chain1");
    tree_.make_link("rel", "chain2");
    tree_.make_link("../d/sub", "e/to_sub");
    tree_.make_link("d/f", "lf");
    tree_.make_link("loop2", "loop1");
    tree_.make_link("loop1", "loop2");
    tree_.make_link("missing", "dangling");
  }

  std::string r(std::string_view rel) const { return tree_.path(rel); }

  temp_tree tree_;
};

struct resolve_case {
  std::string in;    // relative to the tree root
  std::string want;  // relative to the tree root; "" means the root itself
};

TEST_F(EvalSymlinks, ResolvesAbsolutePaths) {
  const resolve_case cases[] = {
      {"", ""},
      {"d", "d"},
      {"d/", "d"},
      {"d//sub/./", "d/sub"},
      {"d/f", "d/f"},
      {"abs", "d"},
      {"abs/sub", "d/sub"},
      {"rel/sub/", "d/sub"},
      {"chain1/sub", "d/sub"},
      {"d/up", "d/sub"},
      {"d/sub/back", "d"},
      {"d/sub/back/sub/back/f", "d/f"},
      // A link to a file is fine when nothing follows it.
      {"lf", "d/f"},
      // ".." goes back from the resolved result, not from where the link
      // was written: e/to_sub/.. is d, not e.
      {"e/to_sub/..", "d"},
      {"abs/..", ""},
      {"e/../d", "d"},
  };
  for (const resolve_case& c : cases) {
    const std::string in = c.in.empty() ? tree_.root() : r(c.in);
    const std::string want = c.want.empty() ? tree_.root() : r(c.want);
    const base::result<std::string> got = fs::eval_symlinks(in);
    ASSERT_TRUE(got.ok()) << in << ": " << got.error().message;
    EXPECT_EQ(*got, want) << in;
  }
}

TEST_F(EvalSymlinks, FailsOnMissingEntriesAndNonDirectories) {
  const resolve_case cases[] = {
      // {input, expected error text with R for the root}
      {"missing", "lstat R/missing: no such file or directory"},
      {"d/missing/..", "lstat R/d/missing: no such file or directory"},
      // The link's target is what is looked up.
      {"dangling", "lstat R/missing: no such file or directory"},
      // A file with anything left to walk after it.
      {"d/f/x", "R/d/f: not a directory"},
      {"d/f/", "R/d/f: not a directory"},
      {"d/f/.", "R/d/f: not a directory"},
      {"d/f/../sub", "R/d/f: not a directory"},
      {"lf/", "R/d/f: not a directory"},
      {"lf/x", "R/d/f: not a directory"},
      // An element that no system call can name.
      {std::string("d/a\0b", 5), "lstat R/d/" + std::string("a\0b", 3) + ": invalid argument"},
      {"loop1", "too many links"},
  };
  for (const resolve_case& c : cases) {
    const base::result<std::string> got = fs::eval_symlinks(r(c.in));
    ASSERT_FALSE(got.ok()) << c.in << " resolved to " << *got;
    std::string want = c.want;
    if (const std::size_t at = want.find("R/"); at != std::string::npos) want.replace(at, 1, tree_.root());
    EXPECT_EQ(got.error().message, want) << c.in;
  }
}

TEST_F(EvalSymlinks, RelativeInputStaysRelative) {
  const scoped_cwd in_tree(tree_.root());
  const std::string base = tree_.root().substr(tree_.root().rfind('/') + 1);
  const resolve_case cases[] = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"d/sub", "d/sub"},
      {"rel/sub", "d/sub"},
      {"chain1", "d"},
      {"lf", "d/f"},
      {"d/..", "."},
      {"d/../..", ".."},
      {"..", ".."},
      {"../..", "../.."},
      {"../" + base + "/rel", "../" + base + "/d"},
      // ".." of a relative result that has nothing left to take back stays.
      {"d/sub/back/..", "."},
      {"d/sub/back/../..", ".."},
  };
  for (const resolve_case& c : cases) {
    const base::result<std::string> got = fs::eval_symlinks(c.in);
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.in;
  }
  // An absolute target makes the result absolute.
  const base::result<std::string> via_abs = fs::eval_symlinks("abs/sub");
  ASSERT_TRUE(via_abs.ok()) << via_abs.error().message;
  EXPECT_EQ(*via_abs, r("d/sub"));
  // Errors name the relative path as walked.
  const base::result<std::string> missing = fs::eval_symlinks("d/nothing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "lstat d/nothing: no such file or directory");
}

TEST(EvalSymlinksRoot, RootAndDotDotAtRoot) {
  const resolve_case cases[] = {
      {"/", "/"},
      {"//", "/"},
      {"/..", "/"},
      {"/../..", "/"},
      {"/./", "/"},
      {"/../tmp/..", "/"},
  };
  for (const resolve_case& c : cases) {
    const base::result<std::string> got = fs::eval_symlinks(c.in);
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.in;
  }
  // ".." at the root leaves no trace in the path that is examined.
  const base::result<std::string> missing = fs::eval_symlinks("/../../no-such-entry-for-fs-test");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "lstat /no-such-entry-for-fs-test: no such file or directory");
}

std::string link_name(int i) { return std::string("n").append(std::to_string(i)); }

// A chain of `links` links, n0 -> n1 -> ... -> target directory, in `dir`.
void make_chain(const temp_tree& tree, const std::string& dir, int links) {
  tree.make_dir(dir);
  tree.make_dir(dir + "/target");
  for (int i = 0; i < links; ++i) {
    const std::string next = i + 1 == links ? std::string("target") : link_name(i + 1);
    tree.make_link(next, dir + "/" + link_name(i));
  }
}

TEST(EvalSymlinksLimit, FollowsExactly255Links) {
  static_assert(fs::k_max_links_followed == 255);
  const temp_tree tree;
  make_chain(tree, "ok", 255);
  make_chain(tree, "over", 256);

  const base::result<std::string> ok = fs::eval_symlinks(tree.path("ok/n0"));
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  EXPECT_EQ(*ok, tree.path("ok/target"));

  const base::result<std::string> over = fs::eval_symlinks(tree.path("over/n0"));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "too many links");

  // The count covers the whole resolution, not one chain: the chain's 255
  // links plus one more link later on is one too many.
  tree.make_link(".", "ok/target/self");
  const base::result<std::string> one_short = fs::eval_symlinks(tree.path("ok/n1/self"));
  ASSERT_TRUE(one_short.ok()) << one_short.error().message;
  EXPECT_EQ(*one_short, tree.path("ok/target"));
  const base::result<std::string> one_over = fs::eval_symlinks(tree.path("ok/n0/self"));
  ASSERT_FALSE(one_over.ok());
  EXPECT_EQ(one_over.error().message, "too many links");
}

// The whole-path lookup may only ever shorten the walk: on every path made
// of up to three of these elements, with and without a trailing "/", from
// the root and relative to it, both give the same result or the same error.
TEST_F(EvalSymlinks, LookupAgreesWithTheWalk) {
  const std::vector<std::string> elements = {"d", "sub", "f", "abs", "rel", "up", "back", "e",
                                             "to_sub", "lf", "..", ".", "missing", "dangling", "loop1"};
  std::vector<std::string> paths = {""};
  for (int depth = 0; depth < 3; ++depth) {
    const std::size_t before = paths.size();
    for (std::size_t i = 0; i < before; ++i) {
      for (const std::string& e : elements) paths.push_back(paths[i].empty() ? e : paths[i] + "/" + e);
    }
  }
  const scoped_cwd in_tree(tree_.root());
  std::size_t looked_up = 0;
  for (const std::string& p : paths) {
    for (const std::string& in : {r(p), p, p + "/", r(p) + "/"}) {
      const base::result<std::string> fast = fs::eval_symlinks(in);
      const base::result<std::string> walked = fs::walk_symlinks(in);
      ASSERT_EQ(fast.ok(), walked.ok()) << in;
      if (walked.ok()) {
        EXPECT_EQ(*fast, *walked) << in;
      } else {
        EXPECT_EQ(fast.error().message, walked.error().message) << in;
      }
      if (fs::resolves_without_links(in)) ++looked_up;
    }
  }
  // The lookup really took part (288 of the paths are link-free and found).
  EXPECT_GT(looked_up, 200u);
}

TEST_F(EvalSymlinks, LookupRefusesEveryLinkAndNonDirectory) {
  EXPECT_TRUE(fs::resolves_without_links(r("d/sub")));
  EXPECT_TRUE(fs::resolves_without_links(r("d/f")));
  EXPECT_TRUE(fs::resolves_without_links(r("d/sub/..")));
  for (const char* in : {"abs", "d/up", "lf", "d/f/", "d/f/.", "d/missing", "dangling", "d/sub/back/.."}) {
    EXPECT_FALSE(fs::resolves_without_links(r(in))) << in;
  }
}

}  // namespace
