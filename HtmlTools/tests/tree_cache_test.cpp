// The kept trees: found again only for the same origin and the same bytes,
// dropped least recently used first within the budget; and the body read
// whose digest finds them.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HtmlTools/read_body.h"
#include "HtmlTools/tree_cache.h"
#include "html/parser.h"

namespace {

using HtmlTools::body_digest;
using HtmlTools::digest_of;
using HtmlTools::tree_cache;

std::shared_ptr<const html::Document> tree_of(const std::string& body) { return html::parse(body); }

std::size_t cost_of(const html::Document& tree, const std::string& origin, const std::string& body) {
  return tree.bytes_held() + body.size() + origin.size() + tree_cache::k_entry_overhead;
}

TEST(TreeCache, FindsATreeOnlyForTheSameOriginAndTheSameBytes) {
  const std::string body = "<a href=x>x</a>";
  const std::string o = "http://h:-";
  tree_cache cache(std::size_t{1} << 24);
  auto tree = tree_of(body);
  cache.keep(o, digest_of(body), body, tree);
  EXPECT_EQ(cache.find(o, digest_of(body), body), tree);
  EXPECT_EQ(cache.find("https://h:-", digest_of(body), body), nullptr);
  EXPECT_EQ(cache.find("http://h:81", digest_of(body), body), nullptr);
  // Another body under the same digest (a collision, forged here) is not
  // given the tree.
  EXPECT_EQ(cache.find(o, digest_of(body), "<a href=y>y</a>"), nullptr);
  EXPECT_EQ(cache.find(o, body_digest{1, 2}, body), nullptr);
  // Kept again under that digest with other bytes, the entry is replaced.
  auto other = tree_of("<a href=y>y</a>");
  cache.keep(o, digest_of(body), "<a href=y>y</a>", other);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.find(o, digest_of(body), body), nullptr);
  EXPECT_EQ(cache.find(o, digest_of(body), "<a href=y>y</a>"), other);
}

TEST(TreeCache, DropsTheLeastRecentlyUsedToStayWithinTheBudget) {
  const std::string o = "http://h:-";
  std::vector<std::string> bodies;
  std::vector<std::shared_ptr<const html::Document>> trees;
  for (const char letter : {'a', 'b', 'c', 'd'}) {
    const std::size_t i = bodies.size();
    bodies.push_back("<p>" + std::string(2000 * (i + 1), letter) + "</p><a href=" + std::to_string(i) + ">");
    trees.push_back(tree_of(bodies.back()));
  }
  // Room for the first three exactly.
  std::size_t budget = 0;
  for (int i = 0; i < 3; ++i) budget += cost_of(*trees[i], o, bodies[i]);
  tree_cache cache(budget);
  for (int i = 0; i < 3; ++i) cache.keep(o, digest_of(bodies[i]), bodies[i], trees[i]);
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.cost(), budget);
  // Using the first makes the second the least recent: it goes for the fourth.
  EXPECT_EQ(cache.find(o, digest_of(bodies[0]), bodies[0]), trees[0]);
  cache.keep(o, digest_of(bodies[3]), bodies[3], trees[3]);
  EXPECT_LE(cache.cost(), budget);
  EXPECT_EQ(cache.find(o, digest_of(bodies[1]), bodies[1]), nullptr);
  EXPECT_EQ(cache.find(o, digest_of(bodies[0]), bodies[0]), trees[0]);
  EXPECT_EQ(cache.find(o, digest_of(bodies[3]), bodies[3]), trees[3]);
  // A tree handed out outlives its entry.
  std::shared_ptr<const html::Document> held = cache.find(o, digest_of(bodies[3]), bodies[3]);
  cache.clear();
  EXPECT_TRUE(cache.empty());
  EXPECT_EQ(cache.cost(), 0u);
  EXPECT_EQ(held->root()->FirstChild->Type, html::NodeType::ElementNode);
}

TEST(TreeCache, KeepsNoTreeLargerThanTheBudget) {
  const std::string o = "http://h:-";
  const std::string small = "<a href=s>", large = "<p>" + std::string(100000, 'x');
  auto small_tree = tree_of(small), large_tree = tree_of(large);
  tree_cache cache(cost_of(*small_tree, o, small) + 1);
  cache.keep(o, digest_of(small), small, small_tree);
  cache.keep(o, digest_of(large), large, large_tree);
  // The large one is not kept, and made no room for itself either.
  EXPECT_EQ(cache.find(o, digest_of(large), large), nullptr);
  EXPECT_EQ(cache.find(o, digest_of(small), small), small_tree);
  tree_cache none(0);
  none.keep(o, digest_of(small), small, small_tree);
  EXPECT_TRUE(none.empty());
}

// A stream handing out its bytes in pieces, with empty answers between them.
class piecewise_reader final : public base::reader {
 public:
  piecewise_reader(std::string bytes, std::size_t piece, int empty_between, bool fail_at_end = false)
      : bytes_(std::move(bytes)), piece_(piece), empty_between_(empty_between), fail_at_end_(fail_at_end) {}
  base::read_result read(char* buf, std::size_t cap) override {
    if (empty_left_ > 0) {
      --empty_left_;
      return {};
    }
    empty_left_ = empty_between_;
    std::size_t n = std::min({cap, piece_, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, buf);
    at_ += n;
    if (at_ < bytes_.size()) return {n, base::read_result::status::ok, {}};
    if (fail_at_end_) return {n, base::read_result::status::failed, base::error("read tcp x: reset")};
    return {n, base::read_result::status::eof, {}};
  }

 private:
  std::string bytes_;
  std::size_t piece_;
  int empty_between_;
  int empty_left_ = 0;
  bool fail_at_end_;
  std::size_t at_ = 0;
};

TEST(ReadBody, TakesTheDigestOfTheWholeBodyAsItArrives) {
  std::string big;
  for (int i = 0; big.size() < 3'000'000; ++i) big += "<a href=" + std::to_string(i) + ">x</a>";
  HtmlTools::body_buffer buffer;
  for (const std::string& body : {std::string(), std::string("<p>"), big}) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{4093}, std::size_t{1} << 20}) {
      if (piece == 1 && body.size() > 100000) continue;
      piecewise_reader r(body, piece, 3);
      auto d = HtmlTools::read_body(r, buffer, nullptr);
      ASSERT_TRUE(d.ok());
      EXPECT_EQ(buffer.bytes(), body);
      EXPECT_EQ(d.value(), digest_of(body));
    }
  }
}

TEST(ReadBody, FailsAsTheParseOfAStreamFails) {
  HtmlTools::body_buffer buffer;
  piecewise_reader broken("<p>abc", 2, 0, /*fail_at_end=*/true);
  auto d = HtmlTools::read_body(broken, buffer, nullptr);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().message, "read tcp x: reset");
  EXPECT_EQ(buffer.bytes(), "<p>abc");
  // 99 empty answers in a row are waited out; the 100th ends the read.
  piecewise_reader patient("<p>", 1, 99);
  ASSERT_TRUE(HtmlTools::read_body(patient, buffer, nullptr).ok());
  piecewise_reader silent("<p>", 1, 100);
  auto gave_up = HtmlTools::read_body(silent, buffer, nullptr);
  ASSERT_FALSE(gave_up.ok());
  EXPECT_EQ(gave_up.error().message, "multiple Read calls return no data or error");
}

}  // namespace
