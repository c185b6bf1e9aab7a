#pragma once
/// \file
/// ASCII letter case: lowering and comparing with only A-Z folded. Bytes at
/// or above 0x80 and every other byte stay as they are, whatever the locale,
/// so that a UTF-8 sequence is never altered. Inline: the HTML tokenizer and
/// the URL writer call these per byte.

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

[[nodiscard]] constexpr char to_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// A copy of `text` with A-Z lowered.
[[nodiscard]] inline std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_lower(c);
  return out;
}

/// Whether `a` and `b` are the same byte once A-Z are lowered in both. Equal
/// bytes, the common case, cost one comparison.
[[nodiscard]] constexpr bool equals_ignoring_case(char a, char b) noexcept {
  if (a == b) return true;
  const char folded = static_cast<char>(a | 0x20);
  return (a ^ b) == 0x20 && folded >= 'a' && folded <= 'z';
}

/// Whether `a` and `b` are the same bytes once A-Z are lowered in both.
[[nodiscard]] constexpr bool equals_ignoring_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!equals_ignoring_case(a[i], b[i])) return false;
  }
  return true;
}

/// Whether `text` begins with `prefix`, A-Z lowered in both.
[[nodiscard]] constexpr bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && equals_ignoring_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace base
