#include "reservation_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>

#include "html/arena.h"

namespace html::detail {

namespace {

// A few documents may be parsed at once (one per worker); beyond that many
// pooled reservations, released ones are unmapped.
constexpr std::size_t k_pool_slots = 4;
// Pages a pooled reservation keeps as they are (enough for an ordinary
// page's tree); up to the second bound more are kept but handed to the
// kernel to take back whenever it needs memory (reuse costs no fault unless
// it did); the rest are dropped. So the pool's idle memory stays small.
constexpr std::size_t k_kept_writable_bytes = 4 * 1024 * 1024;
constexpr std::size_t k_kept_reclaimable_bytes = 64 * 1024 * 1024;

constexpr int k_reserve_flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;

std::mutex g_mutex;
reservation g_pool[k_pool_slots];
std::size_t g_pooled = 0;

// Maps twice the size and keeps the aligned half, so that the start is a
// multiple of the size.
char* reserve_aligned() {
  constexpr std::size_t k_span = 2 * k_reservation_bytes;
  void* raw = mmap(nullptr, k_span, PROT_NONE, k_reserve_flags, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  auto lo = reinterpret_cast<std::uintptr_t>(raw);
  std::uintptr_t start = (lo + k_reservation_bytes - 1) & ~(k_reservation_bytes - 1);
  if (start > lo) munmap(raw, start - lo);
  std::uintptr_t tail = lo + k_span - (start + k_reservation_bytes);
  if (tail > 0) munmap(reinterpret_cast<void*>(start + k_reservation_bytes), tail);
  return reinterpret_cast<char*>(start);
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
  return {reserve_aligned(), 0};
}

void make_writable(reservation& r, std::size_t end) {
  if (end <= r.writable) return;
  if (mprotect(r.start + r.writable, end - r.writable, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
  r.writable = end;
}

void give_back(reservation r, std::size_t touched) noexcept {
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
