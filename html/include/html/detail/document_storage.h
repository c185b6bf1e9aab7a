#pragma once
/// \file
/// The storage of a `Document` (html/document.h) and what builds a tree in
/// it: the parser's tree builder, and tests and tools that build a tree by
/// hand. Readers of a tree need none of it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "html/detail/arena.h"

namespace html {

struct Node;
struct Attribute;
enum class NodeType : std::uint32_t;
namespace tree {
class tree_builder;
}  // namespace tree

namespace detail {

class record_writer;

/// Owns one tree's memory (html/detail/arena.h) and its root.
///
/// Single-threaded. Allocation failure throws `std::bad_alloc` (fatal), and
/// so does a document larger than its arena's reservation; nothing else
/// throws. A broken precondition ends in `record_misuse` where it is
/// checked: always for `resize_last_bytes`, in debug builds for the rest.
class document_storage {
 public:
  document_storage(const document_storage&) = delete;
  document_storage& operator=(const document_storage&) = delete;

  /// A new detached node. `data` is referenced when it lies in this
  /// document, copied into it otherwise (static names once). `ns`: one of
  /// "", "svg", "math", "xlink", "xml", "xmlns".
  [[nodiscard]] Node* create(NodeType type, std::string_view data = {}, std::string_view ns = {});

  /// Tree surgery. Preconditions: every node is of one document; `child` is
  /// detached (no parent, no siblings); for `insert_before`, `ref` is a
  /// child of `parent` or null (then: append).
  static void append_child(Node* parent, Node* child) noexcept;
  static void insert_before(Node* parent, Node* child, Node* ref) noexcept;
  /// Detaches `child` from `parent` (its parent); it may be inserted again.
  static void remove_child(Node* parent, Node* child) noexcept;

  /// Memory the tree holds: the pages of its arena it has used, whole.
  [[nodiscard]] std::size_t bytes_held() const noexcept { return arena_.committed_bytes(); }

 protected:
  document_storage();
  ~document_storage() = default;

  [[nodiscard]] Node* root_node() const noexcept { return root_; }

 private:
  friend class record_writer;
  friend class tree::tree_builder;

  /// Copies `bytes` into the arena; the view lives as long as the document.
  [[nodiscard]] std::string_view store(std::string_view bytes);

  /// `n` bytes of uninitialised arena storage for texts built in place.
  [[nodiscard]] char* allocate_bytes(std::size_t n);

  /// Whether `p`, of `size` bytes from `allocate_bytes`, is the arena's
  /// latest allocation.
  [[nodiscard]] bool is_last_allocation(const char* p, std::size_t size) const noexcept {
    return arena_.is_last(p, size);
  }

  /// Grows or shrinks in place the latest allocation of the arena: `p`, of
  /// `old_size` bytes from `allocate_bytes`, holds `new_size` bytes after
  /// (its bytes kept). Precondition: nothing was allocated after it.
  void resize_last_bytes(char* p, std::size_t old_size, std::size_t new_size) {
    arena_.resize_last(p, old_size, new_size);
  }

  /// `n` value-initialised attributes in the arena: a run that `Node::Attr`
  /// takes whole (no part of one).
  [[nodiscard]] std::span<Attribute> allocate_attributes(std::size_t n);

  /// Sizes the arena's growth steps for a tree built from `input_bytes` of
  /// markup; call once the input size is known. Only a hint: any size works.
  void size_for_input(std::size_t input_bytes) noexcept { arena_.size_for_input(input_bytes); }

  /// Memory the document holds: the committed bytes of its arena.
  [[nodiscard]] std::size_t committed_bytes() const noexcept { return arena_.committed_bytes(); }

  document_arena arena_;
  Node* root_;  // in the arena, as every node must be; made after it
};

}  // namespace detail
}  // namespace html
