#pragma once
/// \file
/// The memory of one document: a single contiguous virtual reservation,
/// committed in steps as it fills and released at once. Internal to the
/// document record (html/document.h); readers never need it.
///
/// Every record of a document (nodes, attribute arrays, texts, the input
/// copy) lives in its reservation, which starts at an address that is a
/// multiple of its size. So the reservation holding any record is found by
/// masking the record's own address, and links and texts can be stored as
/// 32-bit offsets from that start (html/record_fields.h).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace html::detail {

/// Size and alignment of every reservation: 16 GiB of address space, of
/// which only the committed part takes memory.
inline constexpr std::uintptr_t k_reservation_bytes = std::uintptr_t{1} << 34;

/// The start of the reservation that holds `p` (meaningful only for `p`
/// inside one).
[[nodiscard]] inline std::uintptr_t reservation_start(const void* p) noexcept {
  return reinterpret_cast<std::uintptr_t>(p) & ~(k_reservation_bytes - 1);
}

/// The same start as a pointer, derived from `p` itself (no integer made
/// into a pointer).
[[nodiscard]] inline char* reservation_base(const void* p) noexcept {
  return const_cast<char*>(static_cast<const char*>(p)) -
         (reinterpret_cast<std::uintptr_t>(p) & (k_reservation_bytes - 1));
}

/// Ends the process with "html record misuse: WHAT" on standard error: a
/// broken precondition of the record that the types cannot rule out (a
/// record read after its document is gone, a link between two documents).
[[noreturn]] void record_misuse(const char* what) noexcept;

class document_arena;

/// The arena of the live document whose reservation holds `p`; else
/// `record_misuse`. Null only where it cannot tell (a reservation above
/// the 48-bit address space). Debug builds call it on every field access;
/// it touches no memory at `p`.
const document_arena* live_arena_of(const void* p) noexcept;

/// `live_arena_of`, for its check alone.
inline void check_in_live_document(const void* p) noexcept { (void)live_arena_of(p); }

/// One document's reservation, handed out front to back.
///
/// A document commits whole pages as it fills them: its committed bytes are
/// the pages it has used, the bound of the memory it takes. Pages are made
/// writable ahead of that in steps sized from a hint (the input size, once
/// it is known), so that system calls stay few; pages not yet used take no
/// memory. Released reservations are pooled with a bounded part of their
/// pages (src/reservation_pool.h); a document counts only the pages it uses,
/// as a heap counts what is asked of it and not what the allocator keeps
/// for reuse.
/// Under an address-space limit the reservation may be smaller than
/// `k_reservation_bytes` (down to 64 MiB), and so may the document.
/// Running out of the reservation, or a failed reservation or commit, throws
/// `std::bad_alloc`, as any allocation failure does; nothing else throws.
class document_arena final {
 public:
  document_arena();
  document_arena(const document_arena&) = delete;
  document_arena& operator=(const document_arena&) = delete;
  ~document_arena();

  /// Sizes the steps in which pages are made writable for a document of
  /// `input_bytes`.
  void size_for_input(std::size_t input_bytes) noexcept;

  /// Bytes committed so far: the pages the document has used, whole.
  [[nodiscard]] std::size_t committed_bytes() const noexcept { return committed_; }

  /// Hands the writable pages beyond those committed back to the system
  /// (they stay writable and read as zeros when used again): a reused
  /// reservation keeps the pages of the document before, which a document
  /// kept long should not hold on to. Nothing is lost when it fails.
  void release_spare_pages() const noexcept;

  /// Whether `p` lies in this reservation.
  [[nodiscard]] bool holds(const void* p) const noexcept {
    return reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(start_) < capacity_;
  }

  /// Whether `p`, of `bytes`, is the latest allocation.
  [[nodiscard]] bool is_last(const void* p, std::size_t bytes) const noexcept {
    return holds(p) && static_cast<std::size_t>(static_cast<const char*>(p) - start_) + bytes == used_;
  }

  /// `bytes` of uninitialised storage at a multiple of `alignment` (a power
  /// of two, at most `alignof(std::max_align_t)`), valid as long as the
  /// arena. Throws `std::bad_alloc`.
  [[nodiscard]] void* allocate(std::size_t bytes, std::size_t alignment) {
    // Inside the committed pages (nearly every record): no call.
    const std::size_t at = (used_ + alignment - 1) & ~(alignment - 1);
    if (at <= committed_ && bytes <= committed_ - at) [[likely]] {
      used_ = at + bytes;
      return start_ + at;
    }
    return allocate_committing(bytes, alignment);
  }

  /// Resizes in place the latest allocation, `p` of `old_bytes`, to
  /// `new_bytes`; throws `std::bad_alloc` when the reservation cannot hold
  /// it. Precondition: `is_last(p, old_bytes)` (else `record_misuse`).
  void resize_last(void* p, std::size_t old_bytes, std::size_t new_bytes);

  /// The arena whose reservation holds `p`, found from the owner written
  /// at the reservation's start. Debug builds check that `p` is in a live
  /// document's reservation and that the owner found is that document's.
  [[nodiscard]] static document_arena& of(const void* p) noexcept {
#ifndef NDEBUG
    const document_arena* live = live_arena_of(p);  // first: the read below needs a reservation
    if (live && owner_at(reservation_base(p)) != live) record_misuse("the arena found is not the document's");
#endif
    return *owner_at(reservation_base(p));
  }

  /// The same bytes inside this reservation: a copy, shared between equal
  /// short texts (static names such as "svg" or "public" are copied once).
  /// Throws `std::bad_alloc`.
  [[nodiscard]] std::string_view hold(std::string_view outside);

 private:
  /// The owner written at the start of every reservation.
  [[nodiscard]] static document_arena* owner_at(const char* start) noexcept {
    return *reinterpret_cast<document_arena* const*>(start);
  }
  void commit_to(std::size_t end);
  [[nodiscard]] void* allocate_committing(std::size_t bytes, std::size_t alignment);

  char* start_ = nullptr;
  std::size_t capacity_ = 0;   ///< bytes reserved (less than the full size under a limit)
  std::size_t used_ = 0;       ///< bytes handed out from the start
  std::size_t committed_ = 0;  ///< bytes this document has committed from the start
  std::size_t writable_ = 0;   ///< bytes writable from the start (more when reused)
  std::size_t step_;           ///< least growth of the writable part

  // Copies of short texts from outside, by content: offset, length and hash
  // per slot (length 0: empty slot); open addressing, at most half full.
  struct held_text {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t hash = 0;
  };
  std::vector<held_text> held_;
  std::size_t held_count_ = 0;
};

}  // namespace html::detail
