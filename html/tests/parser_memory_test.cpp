// A million nested elements and a million siblings: the parse finishes, the
// tree has the expected shape, the memory it takes at its peak stays within
// a per-element bound, and destroying the document gives all of it back.
//
// This binary counts live bytes with the counting allocator (which replaces
// the global allocation functions), and the committed memory of document
// arenas with them, so it holds no other tests.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/alloc_counter.h"
#include "html/detail/arena_counters.h"
#include "html/parser.h"

namespace html {
namespace {

// Arena commits count as allocations here, releases as frees.
const bool g_arenas_counted = [] {
  set_arena_commit_observer([](std::ptrdiff_t delta) noexcept { testsupport::count_external(delta); });
  return true;
}();

constexpr std::size_t k_elements = 1'000'000;
// Per element: the node (44 bytes), its share of the input, the indexes of
// the open-element stack and the doubling slack of the buffers. Generous,
// but far below what a copy per level or a quadratic structure would take.
constexpr std::size_t k_bytes_per_element = 600;

struct measured {
  std::size_t peak_growth;
  std::size_t retained_after_free;
};

template <class Check>
measured parse_measured(const std::string& input, Check check) {
  EXPECT_TRUE(g_arenas_counted);
  std::size_t before = testsupport::live_bytes();
  testsupport::reset_peak();
  {
    auto doc = parse(input);
    check(*doc);
  }
  measured m{testsupport::peak_bytes() - before, testsupport::live_bytes() - before};
  ::testing::Test::RecordProperty("peak_bytes_per_element", std::to_string(m.peak_growth / k_elements));
  return m;
}

TEST(ParseMemory, MillionNestedElements) {
  std::string input;
  input.reserve(k_elements * 5);
  for (std::size_t i = 0; i < k_elements; ++i) input += "<div>";
  auto m = parse_measured(input, [](const Document& doc) {
    // html > body > div > div > ... , one child per level.
    const Node* n = doc.root()->FirstChild->LastChild;  // body
    ASSERT_EQ(n->Data, "body");
    std::size_t depth = 0;
    while (n->FirstChild) {
      ASSERT_EQ(n->FirstChild, n->LastChild);
      n = n->FirstChild;
      ASSERT_EQ(n->Data, "div");
      ++depth;
    }
    EXPECT_EQ(depth, k_elements);
  });
  EXPECT_LT(m.peak_growth, k_elements * k_bytes_per_element);
  EXPECT_EQ(m.retained_after_free, 0u);
}

TEST(ParseMemory, HundredMegabyteAttributeValue) {
  // One value as long as a large page, with a reference and a CR LF at each
  // end so that it must be rewritten rather than viewed in the input.
  constexpr std::size_t k_value = 100u << 20;
  std::string input = "<a href=\"&amp;\r\n";
  input.append(k_value, 'v');
  input += "\r\n&amp;\">x</a>";
  auto m = parse_measured(input, [&](const Document& doc) {
    const Node* body = doc.root()->FirstChild->LastChild;
    ASSERT_NE(body->FirstChild, nullptr);
    const Node* a = body->FirstChild;
    ASSERT_EQ(a->Data, "a");
    ASSERT_EQ(a->Attr.size(), 1u);
    const std::string_view v = a->Attr[0].Val;
    ASSERT_EQ(v.size(), k_value + 4);
    EXPECT_EQ(v.substr(0, 2), "&\n");
    EXPECT_EQ(v.substr(v.size() - 2), "\n&");
    EXPECT_EQ(v.find_first_not_of('v', 2), v.size() - 2);
  });
  // The document's copy of the input, the rewritten value and the growth
  // slack of building it (4.2 times the input today, arena included); a
  // copy per token or per reference would go far beyond.
  EXPECT_LT(m.peak_growth, 6 * input.size());
  EXPECT_EQ(m.retained_after_free, 0u);
}

TEST(ParseMemory, MillionSiblings) {
  std::string input;
  input.reserve(k_elements * 12);
  for (std::size_t i = 0; i < k_elements; ++i) input += "<p>x</p>";
  auto m = parse_measured(input, [](const Document& doc) {
    const Node* body = doc.root()->FirstChild->LastChild;
    std::size_t count = 0;
    for (const Node* c = body->FirstChild; c; c = c->NextSibling) {
      ASSERT_EQ(c->Data, "p");
      ++count;
    }
    EXPECT_EQ(count, k_elements);
  });
  EXPECT_LT(m.peak_growth, k_elements * k_bytes_per_element);
  EXPECT_EQ(m.retained_after_free, 0u);
}

TEST(ParseMemory, MillionUnclosedUnknownElementsWithStrayEndTags) {
  // End tags of names not open must not walk the whole stack each time.
  std::string input;
  for (std::size_t i = 0; i < k_elements / 4; ++i) input += "<x-a>";
  for (std::size_t i = 0; i < k_elements / 4; ++i) input += "</x-b>";
  input += "</x-a>";
  auto m = parse_measured(input, [](const Document& doc) {
    const Node* n = doc.root()->FirstChild->LastChild;
    std::size_t depth = 0;
    while (n->FirstChild) {
      n = n->FirstChild;
      ++depth;
    }
    EXPECT_EQ(depth, k_elements / 4);
  });
  EXPECT_EQ(m.retained_after_free, 0u);
}

TEST(ParseMemory, DeepSvgWithStrayEndTags) {
  // Foreign end tags find their element through the stack's indexes too.
  std::string input = "<svg>";
  for (std::size_t i = 0; i < k_elements / 4; ++i) input += "<g>";
  for (std::size_t i = 0; i < k_elements / 4; ++i) input += "</x>";
  input += "</svg><a href=after>";
  auto m = parse_measured(input, [](const Document& doc) {
    const Node* body = doc.root()->FirstChild->LastChild;
    ASSERT_EQ(body->FirstChild->Data, "svg");
    ASSERT_EQ(body->LastChild->Data, "a");
    EXPECT_EQ(body->LastChild->Namespace, "");
    std::size_t depth = 0;
    for (const Node* n = body->FirstChild; n->FirstChild; n = n->FirstChild) ++depth;
    EXPECT_EQ(depth, k_elements / 4);
  });
  EXPECT_EQ(m.retained_after_free, 0u);
}

}  // namespace
}  // namespace html
