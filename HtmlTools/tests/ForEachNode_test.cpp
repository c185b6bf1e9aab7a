#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HtmlTools/Tools.h"

namespace {

using HtmlTools::Document;
using HtmlTools::Node;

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

Node* element(Document& d, std::string_view name) { return d.create(HtmlTools::ElementNode, name); }

TEST(ForEachNode, OrderOfTheRootExample) {
  // R has children X and Y; X has one child Z.
  Document d;
  Node* r = element(d, "R");
  Node* x = element(d, "X");
  Node* y = element(d, "Y");
  Document::append_child(r, x);
  Document::append_child(r, y);
  Document::append_child(x, element(d, "Z"));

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
  Document::append_child(p, l1);
  Document::append_child(p, element(d, "L2"));
  Document::append_child(p, element(d, "L3"));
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

  // Neither visitor: the walk still runs to its end without a call.
  Document::append_child(leaf, element(d, "B"));
  HtmlTools::ForEachNode(leaf, nullptr, nullptr);
}

TEST(ForEachNode, ChildAddedByThePreVisitorIsWalkedRightAfter) {
  Document d;
  Node* r = element(d, "R");
  Node* x = element(d, "X");
  Document::append_child(r, x);
  Document::append_child(r, element(d, "Y"));
  std::vector<std::string> calls;
  HtmlTools::ForEachNode(
      r,
      [&](Node* n) {
        calls.emplace_back(n->Data);
        if (n == x) Document::append_child(x, element(d, "new"));
      },
      nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"R", "X", "new", "Y"}));
}

TEST(ForEachNode, SiblingAddedDuringTheChildWalkIsSeen) {
  // The next sibling is taken only after the walk of the first child ended.
  Document d;
  Node* r = element(d, "R");
  Node* x = element(d, "X");
  Document::append_child(r, x);
  Node* z = element(d, "Z");
  Document::append_child(x, z);
  std::vector<std::string> calls;
  HtmlTools::ForEachNode(
      r,
      [&](Node* n) {
        calls.emplace_back(n->Data);
        if (n == z) Document::append_child(r, element(d, "late"));
      },
      nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"R", "X", "Z", "late"}));
}

TEST(ForEachNode, ExceptionFromAVisitorEndsTheWalk) {
  Document d;
  Node* r = element(d, "R");
  Node* x = element(d, "X");
  Document::append_child(r, x);
  Document::append_child(r, element(d, "Y"));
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
    Document::append_child(at, c);
    at = c;
  }
  long pre = 0, post = 0;
  Node* last_pre = nullptr;
  Node* first_post = nullptr;
  HtmlTools::ForEachNode(
      root, [&](Node* n) { ++pre; last_pre = n; },
      [&](Node* n) {
        if (post++ == 0) first_post = n;
      });
  EXPECT_EQ(pre, k_million);
  EXPECT_EQ(post, k_million);
  EXPECT_EQ(last_pre, at);    // pre-visits go all the way down first
  EXPECT_EQ(first_post, at);  // the deepest node is post-visited first
}

TEST(ForEachNode, MillionChildren) {
  Document d;
  Node* root = element(d, "R");
  for (int i = 0; i < k_million; ++i) Document::append_child(root, element(d, "c"));
  long pre = 0, post = 0;
  Node* first_post = nullptr;
  HtmlTools::ForEachNode(
      root, [&](Node*) { ++pre; },
      [&](Node* n) {
        if (post++ == 0) first_post = n;
      });
  EXPECT_EQ(pre, k_million + 1);
  EXPECT_EQ(post, k_million + 1);
  EXPECT_EQ(first_post, root->LastChild);  // a sibling chain is post-visited last first
  long pre_only = 0;
  HtmlTools::ForEachNode(root, [&](Node*) { ++pre_only; }, nullptr);
  EXPECT_EQ(pre_only, k_million + 1);
}

}  // namespace
