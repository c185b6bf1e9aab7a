#pragma once
// Document reservations (html/arena.h), kept for reuse: mapping 32 GiB of
// address space, faulting in fresh pages and unmapping them again for every
// page parsed would cost a third of the parse. A released reservation keeps
// a bounded part of its pages and serves the next document.

#include <cstddef>

namespace html::detail {

struct reservation {
  char* start = nullptr;       // aligned on k_reservation_bytes
  std::size_t writable = 0;    // bytes from the start that are readable and writable
};

/// A pooled reservation, or a fresh one (nothing writable). Throws
/// `std::bad_alloc` when the address space cannot be had.
[[nodiscard]] reservation take_reservation();

/// Makes `r` writable up to `end` bytes (a multiple of the page size) if it
/// is not yet; throws `std::bad_alloc` on failure.
void make_writable(reservation& r, std::size_t end);

/// Pools `r` with at most a bounded writable part, or releases it.
/// `touched`: the bytes from the start that its last user may have written.
void give_back(reservation r, std::size_t touched) noexcept;

}  // namespace html::detail
