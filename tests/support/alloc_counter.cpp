/*
 * Replaces the global new and delete so that each block adds its requested size to a live total
 * and its release subtracts the same amount. The size travels in a header in front of the block,
 * so a block from counted_alloc must go back through counted_free and not plain free. Memory
 * reported through count_external enters the same totals. The peak rises with the live total and
 * falls only when reset_peak is called.
 */
#include "alloc_counter.h"

#include <cstdlib>
#include <new>

namespace testsupport {
namespace {

// Plain counters: the measuring programs allocate from one thread at a time.
std::size_t g_live = 0;
std::size_t g_peak = 0;

// Every block carries its size and alignment in a header as large as its
// alignment, so that a free knows what to uncount.
constexpr std::size_t k_min_align = 16;

void add(std::size_t n) noexcept {
  g_live += n;
  if (g_live > g_peak) g_peak = g_live;
}

}  // namespace

void* counted_alloc(std::size_t n, std::size_t align) {
  if (align < k_min_align) align = k_min_align;
  // Room for the header plus n, rounded up to a multiple of align as aligned_alloc requires. For n
  // = 100 and align = 16 that is (131 / 16) * 16 = 128: 16 for the header and 112 for the caller.
  // Only the 100 are counted.
  std::size_t total = ((n + align + align - 1) / align) * align;
  void* raw = std::aligned_alloc(align, total);
  if (!raw) throw std::bad_alloc();
  auto* user = static_cast<unsigned char*>(raw) + align;
  // The two words just below the user pointer hold size and alignment; with 8-byte size_t they
  // fill the smallest header, 16 bytes, exactly.
  reinterpret_cast<std::size_t*>(user)[-1] = n;
  reinterpret_cast<std::size_t*>(user)[-2] = align;
  add(n);
  return user;
}

void counted_free(void* p) noexcept {
  if (!p) return;
  auto* user = static_cast<unsigned char*>(p);
  std::size_t n = reinterpret_cast<std::size_t*>(user)[-1];
  std::size_t align = reinterpret_cast<std::size_t*>(user)[-2];
  g_live -= n;
  // The block began one alignment below the user pointer, and free needs that address.
  std::free(user - align);
}

void count_external(std::ptrdiff_t delta) noexcept {
  if (delta >= 0) {
    add(static_cast<std::size_t>(delta));
  } else {
    // The total is unsigned, so give back no more than was reported, or it wraps.
    g_live -= static_cast<std::size_t>(-delta);
  }
}

std::size_t live_bytes() noexcept { return g_live; }
void reset_peak() noexcept { g_peak = g_live; }
std::size_t peak_bytes() noexcept { return g_peak; }

}  // namespace testsupport

using testsupport::counted_alloc;
using testsupport::counted_free;

// The 0 is raised to the minimum alignment. The standard library's nothrow forms call these by
// default, so they are counted too.
void* operator new(std::size_t n) { return counted_alloc(n, 0); }
void* operator new[](std::size_t n) { return counted_alloc(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return counted_alloc(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_alloc(n, static_cast<std::size_t>(a)); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
// The size argument can be ignored, as the header already holds it.
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
