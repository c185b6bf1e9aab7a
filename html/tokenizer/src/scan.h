#pragma once
// Bulk scanning over runs of ordinary bytes: the tokenizer's hot loops jump
// to the next byte that a state has to look at instead of stepping byte by
// byte through the state machine.

#include <array>
#include <cstdint>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace html::detail {

/// The first byte in [p, end) that equals one of `Needles`, or `end`.
template <char... Needles>
[[nodiscard]] inline const char* find_first_of(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(Needles)))), ...);
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  for (; p != end; ++p) {
    if (((*p == Needles) || ...)) return p;
  }
  return end;
}

/// A set of bytes, built at compile time.
struct byte_set {
  std::array<bool, 256> has{};
  constexpr byte_set(std::initializer_list<unsigned char> bytes) {
    for (unsigned char b : bytes) has[b] = true;
  }
  constexpr byte_set& with_range(unsigned char lo, unsigned char hi) {
    for (unsigned c = lo; c <= hi; ++c) has[c] = true;
    return *this;
  }
  [[nodiscard]] constexpr bool operator()(char c) const noexcept { return has[static_cast<unsigned char>(c)]; }
};

/// The first byte in [p, end) that is in `stop`, or `end`.
[[nodiscard]] inline const char* find_first_in(const char* p, const char* end, const byte_set& stop) noexcept {
  while (end - p >= 4) {
    if (stop(p[0])) return p;
    if (stop(p[1])) return p + 1;
    if (stop(p[2])) return p + 2;
    if (stop(p[3])) return p + 3;
    p += 4;
  }
  for (; p != end; ++p) {
    if (stop(*p)) return p;
  }
  return end;
}

}  // namespace html::detail
