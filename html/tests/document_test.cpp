#include "html/document.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace html {
namespace {

bool aligned(const void* p, std::size_t a) { return reinterpret_cast<std::uintptr_t>(p) % a == 0; }

TEST(document_arena, EmptyDocumentTakesNoBlock) {
  Document doc;
  EXPECT_EQ(doc.root()->Type, NodeType::DocumentNode);
  EXPECT_EQ(doc.reserved_bytes(), 0u);
}

// Odd-sized byte runs between nodes and attribute arrays: every object is
// aligned, and none overlaps another (each keeps what was written into it).
TEST(document_arena, MixedAllocationsStayAlignedAndApart) {
  Document doc;
  doc.size_for_input(10'000);
  struct written {
    char* bytes;
    std::size_t n;
    char fill;
    Node* node;
    std::span<Attribute> attrs;
  };
  std::vector<written> all;
  for (std::size_t i = 0; i < 5'000; ++i) {
    std::size_t n = (i * 7919) % 3000 + (i % 3 == 0 ? 0 : 1);
    char* bytes = doc.allocate_bytes(n);
    char fill = static_cast<char>('a' + i % 26);
    std::memset(bytes, fill, n);
    Node* node = doc.create(NodeType::ElementNode, {bytes, n});
    auto attrs = doc.allocate_attributes(i % 4);
    for (Attribute& a : attrs) a.Key = {bytes, n};
    ASSERT_TRUE(aligned(node, alignof(Node))) << i;
    ASSERT_TRUE(attrs.empty() || aligned(attrs.data(), alignof(Attribute))) << i;
    all.push_back({bytes, n, fill, node, attrs});
  }
  for (const written& w : all) {
    ASSERT_EQ(std::string(w.bytes, w.n), std::string(w.n, w.fill));
    ASSERT_EQ(w.node->Data.data(), w.bytes);
    ASSERT_EQ(w.node->Type, NodeType::ElementNode);
    for (const Attribute& a : w.attrs) ASSERT_EQ(a.Key.size(), w.n);
  }
}

// A buffer far larger than a block gets a block of exactly its size, and
// the small allocations after it still share one ordinary block.
TEST(document_arena, LargeRequestGetsAnExactBlock) {
  constexpr std::size_t k_input = 1 << 20;
  Document doc;
  doc.size_for_input(k_input);
  char* input = doc.allocate_bytes(k_input);
  std::memset(input, 'x', k_input);
  std::size_t after_input = doc.reserved_bytes();
  EXPECT_GE(after_input, k_input);
  EXPECT_LT(after_input, k_input + 256);
  for (int i = 0; i < 100; ++i) (void)doc.create(NodeType::TextNode);
  std::size_t after_nodes = doc.reserved_bytes();
  EXPECT_GT(after_nodes, after_input);
  EXPECT_LE(after_nodes - after_input, k_input / 2 + 256);
  EXPECT_EQ(input[k_input - 1], 'x');
}

}  // namespace
}  // namespace html
