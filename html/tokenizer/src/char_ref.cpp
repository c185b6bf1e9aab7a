#include "char_ref.h"

#include <algorithm>
#include <iterator>

namespace html::detail {
namespace {

struct entity {
  std::string_view name;
  std::string_view value;
};

constexpr entity k_entities[] = {
#define HTML_ENTITY(name, value) {name, std::string_view(value, sizeof(value) - 1)},
#include "entities_table.inc"
#undef HTML_ENTITY
};
static_assert(std::size(k_entities) == HTML_ENTITY_COUNT);

// For each first byte, the range of entries that start with it; it saves the
// widest step of the prefix search.
struct entity_range {
  std::uint16_t begin = 0;
  std::uint16_t end = 0;
};
constexpr std::array<entity_range, 256> k_first_byte_ranges = [] {
  std::array<entity_range, 256> ranges{};
  for (std::size_t i = 0; i < std::size(k_entities); ++i) {
    entity_range& r = ranges[static_cast<unsigned char>(k_entities[i].name[0])];
    if (r.begin == r.end) r.begin = static_cast<std::uint16_t>(i);
    r.end = static_cast<std::uint16_t>(i + 1);
  }
  return ranges;
}();

// Exact-name lookups (attribute values) go through an open-addressing hash
// table over the generated list, built at compile time: one probe and one
// comparison in the usual case instead of a binary search of comparisons.
constexpr std::size_t k_name_slots = 4096;  // a power of two, under 55% full
static_assert(std::size(k_entities) < k_name_slots * 55 / 100);

constexpr std::uint32_t name_hash(std::string_view name) noexcept {
  std::uint32_t h = 2166136261u;
  for (char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

// Entry index + 1 per slot; 0 marks an empty slot.
constexpr std::array<std::uint16_t, k_name_slots> k_name_table = [] {
  std::array<std::uint16_t, k_name_slots> slots{};
  for (std::size_t i = 0; i < std::size(k_entities); ++i) {
    std::size_t j = name_hash(k_entities[i].name) & (k_name_slots - 1);
    while (slots[j] != 0) j = (j + 1) & (k_name_slots - 1);
    slots[j] = static_cast<std::uint16_t>(i + 1);
  }
  return slots;
}();

constexpr std::uint32_t k_c1_replacements[] = {
#define HTML_C1_REPLACEMENT(cp) cp,
#include "entities_table.inc"
#undef HTML_C1_REPLACEMENT
};
static_assert(std::size(k_c1_replacements) == 0x20);

constexpr std::uint32_t k_replacement_character = 0xFFFD;

constexpr bool is_alnum(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

named_match longest_named_prefix(std::string_view s) noexcept {
  // Narrow the sorted range one byte at a time: after step k every entry in
  // [lo, hi) starts with s[0..k]; an entry of exactly that length, which sorts
  // first in the range, is a match. No name has a single byte, so step 0 is
  // the first-byte table.
  if (s.empty()) return {};
  const entity_range first = k_first_byte_ranges[static_cast<unsigned char>(s[0])];
  const entity* lo = std::begin(k_entities) + first.begin;
  const entity* hi = std::begin(k_entities) + first.end;
  named_match best;
  const std::size_t limit = std::min<std::size_t>(s.size(), HTML_ENTITY_LONGEST_NAME);
  for (std::size_t k = 1; k < limit && lo != hi; ++k) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    // Entries with size <= k sort before any entry that has a byte at k.
    auto byte_at = [k](const entity& e) { return e.name.size() > k ? int(static_cast<unsigned char>(e.name[k])) : -1; };
    lo = std::partition_point(lo, hi, [&](const entity& e) { return byte_at(e) < int(c); });
    hi = std::partition_point(lo, hi, [&](const entity& e) { return byte_at(e) == int(c); });
    if (lo != hi && lo->name.size() == k + 1) best = {k + 1, lo->value};
  }
  return best;
}

std::string_view find_named(std::string_view name) noexcept {
  if (name.empty() || name.size() > HTML_ENTITY_LONGEST_NAME) return {};
  for (std::size_t j = name_hash(name) & (k_name_slots - 1);; j = (j + 1) & (k_name_slots - 1)) {
    const std::uint16_t slot = k_name_table[j];
    if (slot == 0) return {};
    const entity& e = k_entities[slot - 1];
    if (e.name == name) return e.value;
  }
}

std::uint32_t numeric_reference_value(std::uint32_t code) noexcept {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return k_replacement_character;
  if (code >= 0x80 && code <= 0x9F && k_c1_replacements[code - 0x80] != 0) return k_c1_replacements[code - 0x80];
  return code;
}

std::size_t encode_utf8(std::uint32_t cp, char* out) noexcept {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

attribute_reference decode_attribute_reference(std::string_view s) noexcept {
  attribute_reference r;
  std::size_t i = 1;  // past "&"
  if (i < s.size() && s[i] == '#') {
    ++i;
    const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
    if (hex) ++i;
    std::uint32_t code = 0;
    for (; i < s.size(); ++i) {
      const int digit = hex ? hex_value(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
      if (digit < 0) break;
      code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + std::uint32_t(digit), k_code_point_cap);
    }
    if (i < s.size() && s[i] == ';') ++i;
    // Shorter than four bytes ("&#9", "&#;"): the "&" is text.
    if (i < 4) return r;
    r.consumed = i;
    r.size = encode_utf8(numeric_reference_value(code), r.bytes.data());
    return r;
  }
  while (i < s.size() && is_alnum(s[i])) ++i;
  if (i == 1) return r;
  const bool semicolon = i < s.size() && s[i] == ';';
  if (!semicolon && i < s.size() && s[i] == '=') return r;
  const std::size_t end = semicolon ? i + 1 : i;
  const std::string_view value = find_named(s.substr(1, end - 1));
  if (value.empty()) return r;
  r.consumed = end;
  r.size = value.size();
  std::copy(value.begin(), value.end(), r.bytes.begin());
  return r;
}

}  // namespace html::detail
