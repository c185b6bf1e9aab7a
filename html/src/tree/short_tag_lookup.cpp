/*
 * Builds the hash table that lookup_tag_fast probes: each known name of one to eight bytes takes
 * the first free slot from its home, wrapping from 511 to 0.
 */
#include "tree/short_tag_lookup.h"

namespace html::tree::short_names {

short_tag_table build_short_tags() {
  short_tag_table slots{};
  for (std::size_t t = 1; t < k_tag_count; ++t) {
    const std::string_view name = tag_name(static_cast<tag>(t));
    if (name.empty() || name.size() > k_short_tag_max) continue;
    const std::uint64_t key = short_tag_key(name);
    std::size_t j = short_tag_home(key);
    while (slots[j].size != 0) j = (j + 1) % k_short_tag_slots;
    slots[j] = {key, static_cast<std::uint8_t>(name.size()), static_cast<tag>(t)};
  }
  return slots;
}

}  // namespace html::tree::short_names
