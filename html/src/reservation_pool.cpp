#include "reservation_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <new>

#include "html/detail/arena.h"

namespace html::detail {

namespace {

// A few documents may be parsed at once (one per worker); beyond that many
// pooled reservations, released ones are unmapped.
constexpr std::size_t k_pool_slots = 4;
// Pages a pooled reservation keeps as they are (enough for an ordinary
// page's tree); up to the second bound more are kept but handed to the
// kernel to take back whenever it needs memory (reuse costs no fault unless
// it did); the rest are dropped. So the pool's idle memory stays small.
constexpr std::size_t k_kept_writable_bytes = std::size_t{4} * 1024 * 1024;
constexpr std::size_t k_kept_reclaimable_bytes = std::size_t{64} * 1024 * 1024;

constexpr int k_reserve_flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
// The smallest reservation tried under an address-space limit.
constexpr std::size_t k_least_limited_bytes = std::size_t{64} * 1024 * 1024;

std::mutex g_mutex;
reservation g_pool[k_pool_slots];
std::size_t g_pooled = 0;

// Maps twice the size and keeps the aligned half, so that the start is a
// multiple of the size. Null when the address space cannot be had.
char* reserve_full() noexcept {
  constexpr std::size_t k_span = 2 * k_reservation_bytes;
  void* raw = mmap(nullptr, k_span, PROT_NONE, k_reserve_flags, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto lo = reinterpret_cast<std::uintptr_t>(raw);
  std::uintptr_t start = (lo + k_reservation_bytes - 1) & ~(k_reservation_bytes - 1);
  if (start > lo) munmap(raw, start - lo);
  std::uintptr_t tail = lo + k_span - (start + k_reservation_bytes);
  char* const aligned = static_cast<char*>(raw) + (start - lo);
  if (tail > 0) munmap(aligned + k_reservation_bytes, tail);
  return aligned;
}

// `bytes` at a multiple of k_reservation_bytes without mapping more than
// `bytes` at any time (an address-space limit may allow no more): the
// kernel's pick for the size shows where there is room, and the aligned
// addresses above it are tried in turn. Null when none can be had. The rest
// of the aligned window may hold other mappings; no other reservation can
// start inside it, since starts are aligned.
char* reserve_limited(std::size_t bytes) noexcept {
  void* probe = mmap(nullptr, bytes, PROT_NONE, k_reserve_flags, -1, 0);
  if (probe == MAP_FAILED) return nullptr;
  auto lo = reinterpret_cast<std::uintptr_t>(probe);
  if ((lo & (k_reservation_bytes - 1)) == 0) return static_cast<char*>(probe);
  munmap(probe, bytes);
  std::uintptr_t at = (lo + k_reservation_bytes - 1) & ~(k_reservation_bytes - 1);
  for (int tries = 0; tries < 64; ++tries, at += k_reservation_bytes) {
    // An address asked of the kernel: nothing lives there yet to derive it from.
    void* want = reinterpret_cast<void*>(at);  // NOLINT(performance-no-int-to-ptr)
    void* got = mmap(want, bytes, PROT_NONE, k_reserve_flags | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == want) return static_cast<char*>(got);
    if (got != MAP_FAILED) munmap(got, bytes);  // a kernel that took it as a hint
    else if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

reservation reserve() {
  if (char* start = reserve_full()) return {start, 0, k_reservation_bytes};
  for (std::size_t bytes = k_reservation_bytes / 4; bytes >= k_least_limited_bytes; bytes /= 4) {
    if (char* start = reserve_limited(bytes)) return {start, 0, bytes};
  }
  throw std::bad_alloc();
}

std::size_t round_up_to_page(std::size_t n) noexcept {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}

}  // namespace

reservation take_reservation() {
  {
    std::lock_guard lock(g_mutex);
    if (g_pooled > 0) return g_pool[--g_pooled];
  }
  return reserve();
}

void make_writable(reservation& r, std::size_t end) {
  if (end <= r.writable) return;
  if (mprotect(r.start + r.writable, end - r.writable, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
  r.writable = end;
}

void give_back(reservation r, std::size_t touched) noexcept {
  if (r.size != k_reservation_bytes) {
    // A small one, had under a limit: the pool keeps only full ones.
    munmap(r.start, r.size);
    return;
  }
  if (r.writable > k_kept_reclaimable_bytes) {
    // Fresh inaccessible pages in place of the rest: their memory goes back.
    void* rest = r.start + k_kept_reclaimable_bytes;
    if (mmap(rest, r.writable - k_kept_reclaimable_bytes, PROT_NONE, k_reserve_flags | MAP_FIXED, -1, 0) != rest) {
      munmap(r.start, k_reservation_bytes);
      return;
    }
    r.writable = k_kept_reclaimable_bytes;
  }
  // Only what this document touched: the pages above were handed back
  // before, or never used.
  std::size_t end = std::min(r.writable, round_up_to_page(touched));
  if (end > k_kept_writable_bytes &&
      madvise(r.start + k_kept_writable_bytes, end - k_kept_writable_bytes, MADV_FREE) != 0) {
    munmap(r.start, k_reservation_bytes);
    return;
  }
  {
    std::lock_guard lock(g_mutex);
    if (g_pooled < k_pool_slots) {
      g_pool[g_pooled++] = r;
      return;
    }
  }
  munmap(r.start, k_reservation_bytes);
}

}  // namespace html::detail
