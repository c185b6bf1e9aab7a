#pragma once
/// \file
/// The storage of a `Document` (html/document.h): its memory and its root.
/// Readers reach only its memory (`bytes_held`, `release_spare_memory`); everything that builds a tree goes
/// through the record's one writer (the parser's `detail::record_writer`).

#include <cstddef>
#include <string_view>

#include "html/detail/arena.h"

namespace html {

struct Node;

namespace detail {

class record_writer;

/// Owns one tree's memory (html/detail/arena.h) and its root.
///
/// Single-threaded. Allocation failure throws `std::bad_alloc` (fatal), and
/// so does a document larger than its arena's reservation; nothing else
/// throws. A broken precondition ends in `record_misuse` where it is
/// checked: always for `resize_last_bytes`, in debug builds for the rest
/// (here and in the writer).
class document_storage {
 public:
  document_storage(const document_storage&) = delete;
  document_storage& operator=(const document_storage&) = delete;

  /// Memory the tree holds: the pages of its arena it has used, whole.
  [[nodiscard]] std::size_t bytes_held() const noexcept { return arena_.committed_bytes(); }

  /// Gives back what the tree's memory holds beyond `bytes_held` (pages an
  /// earlier tree in the same reservation left): for a tree kept long. The
  /// tree is unchanged.
  void release_spare_memory() const noexcept { arena_.release_spare_pages(); }

 protected:
  document_storage();
  ~document_storage() = default;

  [[nodiscard]] Node* root_node() const noexcept { return root_; }

 private:
  friend class record_writer;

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
