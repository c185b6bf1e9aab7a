#pragma once
/// \file
/// The tag id of a name, as `lookup_tag` gives it, faster for the short
/// names that nearly every tag has: a name of up to eight bytes is read as
/// one integer and found in a table of the known names of that size.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "generated/tag_names.h"

namespace html::tree {

namespace short_names {

struct short_tag_slot {
  std::uint64_t key = 0;  ///< the name's bytes, first byte lowest
  std::uint8_t size = 0;  ///< 0: empty slot
  tag id = tag::unknown;
};

inline constexpr std::size_t k_short_tag_slots = 512;  // over three times the tags: short probes
inline constexpr std::size_t k_short_tag_max = 8;

using short_tag_table = std::array<short_tag_slot, k_short_tag_slots>;

/// The known names of up to `k_short_tag_max` bytes, by `short_tag_home`
/// with linear probing.
[[nodiscard]] short_tag_table build_short_tags();

[[nodiscard]] inline const short_tag_table& short_tags() {
  static const short_tag_table table = build_short_tags();
  return table;
}

/// The bytes of a name of up to eight bytes as one integer, first lowest.
[[nodiscard]] constexpr std::uint64_t short_tag_key(std::string_view name) noexcept {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < name.size(); ++i) key |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
  return key;
}

[[nodiscard]] constexpr std::size_t short_tag_home(std::uint64_t key) noexcept {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> 55);  // the top 9 bits
}

}  // namespace short_names

/// `lookup_tag(lower_name)`, for any bytes.
[[nodiscard]] inline tag lookup_tag_fast(std::string_view lower_name) noexcept {
  const std::size_t n = lower_name.size();
  if (n == 0 || n > short_names::k_short_tag_max) return lookup_tag(lower_name);
  const std::uint64_t key = short_names::short_tag_key(lower_name);
  const short_names::short_tag_table& slots = short_names::short_tags();
  for (std::size_t j = short_names::short_tag_home(key);; j = (j + 1) % short_names::k_short_tag_slots) {
    const short_names::short_tag_slot& s = slots[j];
    if (s.size == 0) return tag::unknown;
    if (s.key == key && s.size == n) return s.id;
  }
}

}  // namespace html::tree
