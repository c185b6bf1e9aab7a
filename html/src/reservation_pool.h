#pragma once
// Document reservations (html/detail/arena.h), kept for reuse: mapping 32 GiB of
// address space, faulting in fresh pages and unmapping them again for every
// page parsed would cost a third of the parse. A released reservation keeps
// a bounded part of its pages and serves the next document.

#include <cstddef>

namespace html::detail {

struct reservation {
  char* start = nullptr;       // aligned on k_reservation_bytes
  std::size_t writable = 0;    // bytes from the start that are readable and writable
  std::size_t size = 0;        // bytes reserved: k_reservation_bytes, or less under a limit
};

/// A pooled reservation, or a fresh one (nothing writable): the full size,
/// or, where the address space is limited (RLIMIT_AS), the largest of a few
/// smaller sizes that can be had, still starting on a multiple of
/// k_reservation_bytes. Throws `std::bad_alloc` when none can be had.
[[nodiscard]] reservation take_reservation();

/// Makes `r` writable up to `end` bytes (a multiple of the page size) if it
/// is not yet; throws `std::bad_alloc` on failure.
void make_writable(reservation& r, std::size_t end);

/// Pools `r` (a full-size one) with at most a bounded writable part, or
/// releases it.
/// `touched`: the bytes from the start that its last user may have written.
void give_back(reservation r, std::size_t touched) noexcept;

}  // namespace html::detail
