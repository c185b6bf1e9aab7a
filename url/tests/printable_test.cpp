// The printable table: Unicode 13.0 general categories L, M, N, P, S and
// U+0020, checked on code points whose category is known, including some
// first assigned in 13.0 (printable) and in 14.0 (not yet printable here).
#include <gtest/gtest.h>

#include <vector>

#include "printable.h"
#include "printable_ranges.h"

namespace {

using url::detail::is_printable;

TEST(Printable, KnownCodePoints) {
  const std::vector<char32_t> printable = {
      0x0020, 0x0021, 0x007E, 0x00A1, 0x00E9, 0x0301, 0x0E01, 0x20AC, 0x2070, 0x32FF,
      0x4E00, 0xFFFD, 0x10000, 0x1F600,
      // First assigned in Unicode 13.0.
      0x08BE, 0x0D04, 0x10E80, 0x1FA74, 0x1FAD0, 0x1FB00, 0x3134A,
  };
  const std::vector<char32_t> not_printable = {
      0x0000, 0x001F, 0x007F, 0x0080, 0x009F, 0x00A0, 0x00AD, 0x200B, 0x2028, 0x2029,
      0x3000, 0xD800, 0xDFFF, 0xE000, 0xFEFF, 0xFFFF, 0xE0001, 0x10FFFF, 0x110000, 0xFFFFFFFF,
      // First assigned in Unicode 14.0 or later.
      0x0870, 0x087F, 0x0C5D, 0x1E290, 0x1E2AE, 0x16A70, 0x1FAE7, 0x1FAF0, 0x11F00,
      // CJK Extension G ends at U+3134A in 13.0.
      0x31350,
  };
  for (char32_t cp : printable) EXPECT_TRUE(is_printable(cp)) << std::hex << static_cast<unsigned>(cp);
  for (char32_t cp : not_printable) EXPECT_FALSE(is_printable(cp)) << std::hex << static_cast<unsigned>(cp);
}

TEST(Printable, AsciiIsBlankThroughTilde) {
  for (char32_t cp = 0; cp < 0x80; ++cp) {
    EXPECT_EQ(is_printable(cp), cp >= 0x20 && cp <= 0x7E) << static_cast<unsigned>(cp);
  }
}

// Binary search needs sorted, disjoint ranges; merging leaves no two touching.
TEST(Printable, TableIsSortedAndMerged) {
  const auto& t = url::detail::k_printable_ranges;
  for (std::size_t i = 0; i < url::detail::k_printable_range_count; ++i) {
    EXPECT_LE(t[i].first, t[i].last) << i;
    if (i > 0) {
      EXPECT_GT(t[i].first, t[i - 1].last + 1) << i;
    }
  }
  EXPECT_EQ(t[0].first, 0x20u);
  // The edges of each range: first and last in, their neighbours out.
  for (std::size_t i = 0; i < url::detail::k_printable_range_count; ++i) {
    EXPECT_TRUE(is_printable(t[i].first));
    EXPECT_TRUE(is_printable(t[i].last));
    EXPECT_FALSE(is_printable(t[i].last + 1));
    if (t[i].first > 0) {
      EXPECT_FALSE(is_printable(t[i].first - 1));
    }
  }
}

}  // namespace
