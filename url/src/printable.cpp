#include "printable.h"

#include <algorithm>

#include "printable_ranges.h"

namespace url::detail {

bool is_printable(char32_t cp) noexcept {
  if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;  // ASCII: blank through tilde
  const auto* end = k_printable_ranges + k_printable_range_count;
  // First range whose last code point is not below `cp`.
  const auto* it = std::lower_bound(k_printable_ranges, end, cp,
                                    [](const code_point_range& r, char32_t v) { return r.last < v; });
  return it != end && it->first <= cp;
}

}  // namespace url::detail
