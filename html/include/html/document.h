#pragma once
/// \file
/// The document tree record that the parse yields and the walk visits.
///
/// All nodes, attribute arrays and texts of one tree live in the `Document`'s
/// arena and are released together when the `Document` is destroyed: there is
/// no per-node destructor and no recursion, whatever the depth or width of the
/// tree. Node links are plain pointers that own nothing.

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string_view>

namespace html {

/// A node's kind. The values are fixed.
enum class NodeType : std::uint32_t {
  ErrorNode = 0,     ///< never in a parsed tree
  TextNode = 1,      ///< character data
  DocumentNode = 2,  ///< the root; exactly one per tree
  ElementNode = 3,   ///< an element
  CommentNode = 4,   ///< a comment
  DoctypeNode = 5,   ///< a document type declaration; only as a child of the root
  RawNode = 6,       ///< never in a parsed tree
};

/// One attribute of an element (or a doctype's "public"/"system" identifier).
/// The views point into the owning `Document`'s arena (or into static storage).
struct Attribute {
  std::string_view Namespace;  ///< empty, or "xlink"/"xml"/"xmlns" for split foreign names
  std::string_view Key;        ///< the name, ASCII-lower-cased by the parse
  std::string_view Val;        ///< the value, references and line breaks converted
};

/// One node. Fields are in the record's order. Texts are byte strings: they
/// may hold NUL and invalid UTF-8.
struct Node {
  Node* Parent = nullptr;
  Node* FirstChild = nullptr;
  Node* LastChild = nullptr;
  Node* PrevSibling = nullptr;
  Node* NextSibling = nullptr;
  NodeType Type = NodeType::ErrorNode;
  std::uint32_t DataAtom = 0;   ///< the parser's code for known tag names; 0 otherwise
  std::string_view Data;        ///< tag name, text, comment text or doctype name
  std::string_view Namespace;   ///< "" for HTML elements, "svg" or "math" for foreign ones
  std::span<Attribute> Attr;    ///< attributes in source order, repeats kept
};

/// The memory behind one document: blocks taken from the heap and released
/// together, never one allocation at a time.
///
/// Blocks are sized from a hint (the input size, once it is known) so that
/// the unused tail of the last block stays a small share of the whole; a
/// request too big for a share of a block gets an exact block of its own
/// (the input buffer does), which wastes nothing.
class document_arena final : public std::pmr::memory_resource {
 public:
  /// `first_block_bytes`: the size of the first ordinary block.
  explicit document_arena(std::size_t first_block_bytes) noexcept : block_bytes_(first_block_bytes) {}
  document_arena(const document_arena&) = delete;
  document_arena& operator=(const document_arena&) = delete;
  ~document_arena() override;

  /// Sizes the blocks after the current one for a document of `input_bytes`.
  void size_for_input(std::size_t input_bytes) noexcept;

  /// Bytes taken from the heap so far, headers and unused tails included.
  [[nodiscard]] std::size_t reserved_bytes() const noexcept { return reserved_; }

 private:
  struct block;
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  [[nodiscard]] bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
  void* allocate_block(std::size_t bytes, std::size_t alignment, bool make_current);

  block* blocks_ = nullptr;
  char* next_ = nullptr;  ///< free space of the current block
  char* end_ = nullptr;
  std::size_t block_bytes_;  ///< size of the next ordinary block
  std::size_t reserved_ = 0;
};

/// Owns one tree: its root, every node and every text they point to.
///
/// Not copyable or movable (nodes point into it); hold it by `unique_ptr`.
/// Single-threaded. Allocation failure throws `std::bad_alloc` (fatal).
class Document {
 public:
  Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document() = default;

  /// The root, a `DocumentNode` without parent or siblings.
  [[nodiscard]] Node* root() noexcept { return root_; }
  [[nodiscard]] const Node* root() const noexcept { return root_; }

  /// A new detached node. `data` and `ns` are referenced, not copied: pass
  /// views into this document (see `store`) or into static storage.
  [[nodiscard]] Node* create(NodeType type, std::string_view data = {}, std::string_view ns = {});

  /// Copies `bytes` into the arena; the view lives as long as the document.
  [[nodiscard]] std::string_view store(std::string_view bytes);

  /// `n` bytes of uninitialised arena storage for texts built in place.
  [[nodiscard]] char* allocate_bytes(std::size_t n);

  /// `n` value-initialised attributes in the arena.
  [[nodiscard]] std::span<Attribute> allocate_attributes(std::size_t n);

  /// The arena itself, for parser scratch data that lives with the tree.
  [[nodiscard]] std::pmr::memory_resource* resource() noexcept { return &arena_; }

  /// Sizes the arena's blocks for a tree built from `input_bytes` of markup;
  /// call once the input size is known. Only a hint: any size works.
  void size_for_input(std::size_t input_bytes) noexcept { arena_.size_for_input(input_bytes); }

  /// Heap bytes the document holds (its arena blocks).
  [[nodiscard]] std::size_t reserved_bytes() const noexcept { return arena_.reserved_bytes(); }

  /// Tree surgery. Preconditions: `child` is detached (no parent, no siblings);
  /// for `insert_before`, `ref` is a child of `parent` or null (then: append).
  static void append_child(Node* parent, Node* child) noexcept;
  static void insert_before(Node* parent, Node* child, Node* ref) noexcept;
  /// Detaches `child` from `parent`; it may be inserted again afterwards.
  static void remove_child(Node* parent, Node* child) noexcept;

 private:
  document_arena arena_;
  Node root_node_;  // in the document itself: an empty one costs no block
  Node* root_ = &root_node_;
};

}  // namespace html
