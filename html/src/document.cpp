#include "html/document.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace html {

namespace {

// Before the input size is known (a tree built by hand, or a tiny page):
// small blocks, so that a small tree takes little memory.
constexpr std::size_t k_first_block_bytes = 4 * 1024;
// A parsed page takes several times its size in nodes and attributes
// (about 6 to 10 bytes of tree per byte of markup on ordinary pages), so
// blocks of half the input size leave an unused tail of at most half a byte
// per input byte, in a handful of blocks.
constexpr std::size_t k_input_bytes_per_block = 2;
// Bounds for that: tiny inputs still get blocks worth a heap call; huge ones
// blocks that the heap can map without trouble.
constexpr std::size_t k_min_block_bytes = 4 * 1024;
constexpr std::size_t k_max_block_bytes = 64 * 1024 * 1024;
// A request larger than this share of a block gets an exact block of its
// own, so that a big buffer neither wastes the rest of the current block
// nor leaves most of a fresh one unused.
constexpr std::size_t k_own_block_share = 4;

}  // namespace

struct document_arena::block {
  block* prev;
};

document_arena::~document_arena() {
  for (block* b = blocks_; b;) {
    block* prev = b->prev;
    ::operator delete(static_cast<void*>(b));
    b = prev;
  }
}

void document_arena::size_for_input(std::size_t input_bytes) noexcept {
  std::size_t n = input_bytes / k_input_bytes_per_block;
  block_bytes_ = n < k_min_block_bytes ? k_min_block_bytes : n > k_max_block_bytes ? k_max_block_bytes : n;
}

void* document_arena::allocate_block(std::size_t bytes, std::size_t alignment, bool make_current) {
  // The header is padded to the strictest alignment that a request may ask
  // for here (nodes, attributes, bytes).
  constexpr std::size_t k_header = alignof(std::max_align_t);
  static_assert(sizeof(block) <= k_header);
  std::size_t size = k_header + bytes + (alignment > k_header ? alignment : 0);
  auto* raw = static_cast<char*>(::operator new(size));
  auto* b = reinterpret_cast<block*>(raw);
  b->prev = blocks_;
  blocks_ = b;
  reserved_ += size;
  char* p = raw + k_header;
  if (alignment > k_header) {
    auto addr = reinterpret_cast<std::uintptr_t>(p);
    p += (alignment - addr % alignment) % alignment;
  }
  if (make_current) {
    next_ = p;
    end_ = raw + size;
  }
  return p;
}

void* document_arena::do_allocate(std::size_t bytes, std::size_t alignment) {
  auto addr = reinterpret_cast<std::uintptr_t>(next_);
  std::size_t pad = (alignment - addr % alignment) % alignment;
  if (next_ && pad + bytes <= static_cast<std::size_t>(end_ - next_)) {
    char* p = next_ + pad;
    next_ = p + bytes;
    return p;
  }
  if (bytes > block_bytes_ / k_own_block_share) return allocate_block(bytes, alignment, false);
  char* p = static_cast<char*>(allocate_block(block_bytes_, alignment, true));
  next_ = p + bytes;
  return p;
}

Document::Document() : arena_(k_first_block_bytes) {
  root_node_.Type = NodeType::DocumentNode;
}

Node* Document::create(NodeType type, std::string_view data, std::string_view ns) {
  void* mem = arena_.allocate(sizeof(Node), alignof(Node));
  Node* n = new (mem) Node{};
  n->Type = type;
  n->Data = data;
  n->Namespace = ns;
  return n;
}

std::string_view Document::store(std::string_view bytes) {
  if (bytes.empty()) return {};
  char* p = allocate_bytes(bytes.size());
  std::memcpy(p, bytes.data(), bytes.size());
  return {p, bytes.size()};
}

char* Document::allocate_bytes(std::size_t n) {
  return static_cast<char*>(arena_.allocate(n == 0 ? 1 : n, 1));
}

std::span<Attribute> Document::allocate_attributes(std::size_t n) {
  if (n == 0) return {};
  void* mem = arena_.allocate(n * sizeof(Attribute), alignof(Attribute));
  auto* a = static_cast<Attribute*>(mem);
  for (std::size_t i = 0; i < n; ++i) new (a + i) Attribute{};
  return {a, n};
}

void Document::append_child(Node* parent, Node* child) noexcept {
  child->Parent = parent;
  child->PrevSibling = parent->LastChild;
  child->NextSibling = nullptr;
  if (parent->LastChild) {
    parent->LastChild->NextSibling = child;
  } else {
    parent->FirstChild = child;
  }
  parent->LastChild = child;
}

void Document::insert_before(Node* parent, Node* child, Node* ref) noexcept {
  if (ref == nullptr) {
    append_child(parent, child);
    return;
  }
  child->Parent = parent;
  child->NextSibling = ref;
  child->PrevSibling = ref->PrevSibling;
  if (ref->PrevSibling) {
    ref->PrevSibling->NextSibling = child;
  } else {
    parent->FirstChild = child;
  }
  ref->PrevSibling = child;
}

void Document::remove_child(Node* parent, Node* child) noexcept {
  if (child->PrevSibling) {
    child->PrevSibling->NextSibling = child->NextSibling;
  } else {
    parent->FirstChild = child->NextSibling;
  }
  if (child->NextSibling) {
    child->NextSibling->PrevSibling = child->PrevSibling;
  } else {
    parent->LastChild = child->PrevSibling;
  }
  child->Parent = nullptr;
  child->PrevSibling = nullptr;
  child->NextSibling = nullptr;
}

}  // namespace html
