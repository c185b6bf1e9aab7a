#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HtmlTools/Tools.h"
#include "record_writer.h"

namespace {

using HtmlTools::Document;
using HtmlTools::Node;
// Trees built by hand go through the record's writer, as the parser's do.
using writer = html::detail::record_writer;

// Records "pre X" / "post X" using each node's Data as its name.
struct recorder {
  std::vector<std::string> calls;
  HtmlTools::Visitor pre() {
    return [this](Node* n) { calls.push_back("pre " + std::string(n->Data)); };
  }
  HtmlTools::Visitor post() {
    return [this](Node* n) { calls.push_back("post " + std::string(n->Data)); };
  }
};

Node* element(Document& d, std::string_view name) { return writer::create(d, HtmlTools::ElementNode, name); }

TEST(ForEachNode, OrderOfTheRootExample) {
  // R has children X and Y; X has one child Z.
  Document d;
  Node* r = element(d, "R");
  Node* x = element(d, "X");
  Node* y = element(d, "Y");
  writer::append_child(r, x);
  writer::append_child(r, y);
  writer::append_child(x, element(d, "Z"));

  recorder both;
  HtmlTools::ForEachNode(r, both.pre(), both.post());
  EXPECT_EQ(both.calls, (std::vector<std::string>{"pre R", "pre X", "pre Z", "post Z", "pre Y", "post Y",
                                                  "post X", "post R"}));
  recorder pre_only;
  HtmlTools::ForEachNode(r, pre_only.pre(), nullptr);
  EXPECT_EQ(pre_only.calls, (std::vector<std::string>{"pre R", "pre X", "pre Z", "pre Y"}));
  recorder post_only;
  HtmlTools::ForEachNode(r, nullptr, post_only.post());
  EXPECT_EQ(post_only.calls, (std::vector<std::string>{"post Z", "post Y", "post X", "post R"}));
}

TEST(ForEachNode, WalkFromAFirstSiblingCoversTheFollowingSiblings) {
  Document d;
  Node* p = element(d, "P");
  Node* l1 = element(d, "L1");
  writer::append_child(p, l1);
  writer::append_child(p, element(d, "L2"));
  writer::append_child(p, element(d, "L3"));
  recorder rec;
  HtmlTools::ForEachNode(l1, rec.pre(), rec.post());
  EXPECT_EQ(rec.calls,
            (std::vector<std::string>{"pre L1", "pre L2", "pre L3", "post L3", "post L2", "post L1"}));
}

TEST(ForEachNode, TrivialWalks) {
  recorder none;
  HtmlTools::ForEachNode(nullptr, none.pre(), none.post());
  EXPECT_TRUE(none.calls.empty());

  Document d;
  Node* leaf = element(d, "A");
  recorder one;
  HtmlTools::ForEachNode(leaf, one.pre(), one.post());
  EXPECT_EQ(one.calls, (std::vector<std::string>{"pre A", "post A"}));

  // Neither visitor: the walk runs to its end and leaves the tree as it was.
  Node* b = element(d, "B");
  Node* c = element(d, "C");
  writer::append_child(leaf, b);
  writer::append_child(leaf, c);
  HtmlTools::ForEachNode(leaf, nullptr, nullptr);
  EXPECT_EQ(leaf->FirstChild, b);
  EXPECT_EQ(leaf->LastChild, c);
  EXPECT_EQ(b->NextSibling, c);
  EXPECT_EQ(c->PrevSibling, b);
  EXPECT_EQ(b->Parent, leaf);
  EXPECT_EQ(c->Parent, leaf);
  EXPECT_EQ(c->NextSibling, nullptr);
  // ... and the same tree walked again with visitors gives the full order.
  recorder after;
  HtmlTools::ForEachNode(leaf, after.pre(), after.post());
  EXPECT_EQ(after.calls, (std::vector<std::string>{"pre A", "pre B", "pre C", "post C", "post B", "post A"}));
}

TEST(ForEachNode, ChildAddedByThePreVisitorIsWalkedRightAfter) {
  Document d;
  Node* r = element(d, "R");
  Node* x = element(d, "X");
  writer::append_child(r, x);
  writer::append_child(r, element(d, "Y"));
  std::vector<std::string> calls;
  HtmlTools::ForEachNode(
      r,
      [&](Node* n) {
        calls.emplace_back(n->Data);
        if (n == x) writer::append_child(x, element(d, "new"));
      },
      nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"R", "X", "new", "Y"}));
}

TEST(ForEachNode, SiblingAddedDuringTheChildWalkIsSeen) {
  // The next sibling is taken only after the walk of the first child ended.
  Document d;
  Node* r = element(d, "R");
  Node* x = element(d, "X");
  writer::append_child(r, x);
  Node* z = element(d, "Z");
  writer::append_child(x, z);
  std::vector<std::string> calls;
  HtmlTools::ForEachNode(
      r,
      [&](Node* n) {
        calls.emplace_back(n->Data);
        if (n == z) writer::append_child(r, element(d, "late"));
      },
      nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"R", "X", "Z", "late"}));
}

TEST(ForEachNode, ExceptionFromAVisitorEndsTheWalk) {
  Document d;
  Node* r = element(d, "R");
  Node* x = element(d, "X");
  writer::append_child(r, x);
  writer::append_child(r, element(d, "Y"));
  std::vector<std::string> calls;
  EXPECT_THROW(HtmlTools::ForEachNode(
                   r,
                   [&](Node* n) {
                     calls.emplace_back(n->Data);
                     if (n == x) throw std::runtime_error("stop");
                   },
                   [&](Node* n) { calls.push_back("post " + std::string(n->Data)); }),
               std::runtime_error);
  EXPECT_EQ(calls, (std::vector<std::string>{"R", "X"}));
}

constexpr int k_million = 1'000'000;

TEST(ForEachNode, MillionLevelsDeep) {
  Document d;
  Node* root = element(d, "0");
  Node* at = root;
  for (int i = 1; i < k_million; ++i) {
    Node* c = element(d, "d");
    writer::append_child(at, c);
    at = c;
  }
  // Pre-visits go down the chain, each node the first child of the one
  // before; post-visits come back up, each the parent of the one before.
  long pre = 0, post = 0, out_of_order = 0;
  Node* last_pre = nullptr;
  Node* last_post = nullptr;
  HtmlTools::ForEachNode(
      root,
      [&](Node* n) {
        if (post != 0 || (last_pre == nullptr ? n != root : n != last_pre->FirstChild)) ++out_of_order;
        ++pre;
        last_pre = n;
      },
      [&](Node* n) {
        if (last_post == nullptr ? n != at : n != last_post->Parent) ++out_of_order;
        ++post;
        last_post = n;
      });
  EXPECT_EQ(pre, k_million);
  EXPECT_EQ(post, k_million);
  EXPECT_EQ(out_of_order, 0);
  EXPECT_EQ(last_pre, at);  // the deepest node is pre-visited last
  EXPECT_EQ(last_post, root);

  // With one visitor only, the same nodes in the same order.
  long pre_only = 0;
  Node* expected = root;
  HtmlTools::ForEachNode(
      root,
      [&](Node* n) {
        if (n != expected) ++out_of_order;
        ++pre_only;
        expected = n->FirstChild;
      },
      nullptr);
  EXPECT_EQ(pre_only, k_million);
  long post_only = 0;
  expected = at;
  HtmlTools::ForEachNode(root, nullptr, [&](Node* n) {
    if (n != expected) ++out_of_order;
    ++post_only;
    expected = n->Parent;
  });
  EXPECT_EQ(post_only, k_million);
  EXPECT_EQ(out_of_order, 0);
}

TEST(ForEachNode, MillionChildren) {
  Document d;
  Node* root = element(d, "R");
  for (int i = 0; i < k_million; ++i) writer::append_child(root, element(d, "c"));
  // Pre-visits: the root, then the children first to last. Post-visits: a
  // sibling chain is post-visited last first, then the root.
  long pre = 0, post = 0, out_of_order = 0;
  Node* next_pre = root;
  Node* next_post = root->LastChild;
  HtmlTools::ForEachNode(
      root,
      [&](Node* n) {
        if (n != next_pre) ++out_of_order;
        ++pre;
        next_pre = n == root ? root->FirstChild : n->NextSibling;
      },
      [&](Node* n) {
        if (n != next_post) ++out_of_order;
        ++post;
        next_post = n->PrevSibling != nullptr ? n->PrevSibling : n->Parent;
      });
  EXPECT_EQ(pre, k_million + 1);
  EXPECT_EQ(post, k_million + 1);
  EXPECT_EQ(out_of_order, 0);
  EXPECT_EQ(next_pre, nullptr);  // the last child was the last pre-visit
  EXPECT_EQ(next_post, nullptr);  // the root was the last post-visit

  // Without a post-visitor the sibling chain is walked in a constant stack;
  // the pre-visits are the same.
  long pre_only = 0;
  next_pre = root;
  HtmlTools::ForEachNode(
      root,
      [&](Node* n) {
        if (n != next_pre) ++out_of_order;
        ++pre_only;
        next_pre = n == root ? root->FirstChild : n->NextSibling;
      },
      nullptr);
  EXPECT_EQ(pre_only, k_million + 1);
  EXPECT_EQ(out_of_order, 0);
  EXPECT_EQ(next_pre, nullptr);
}

}  // namespace
