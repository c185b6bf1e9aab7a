#pragma once
// Character references: the named table, the numeric fix-ups and the
// attribute-value decoding rule. Internal to the tokenizer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace html::detail {

/// Digit runs of numeric references stop growing here: above the last code
/// point, so the value still reads as "too large", and no overflow however
/// long the run.
inline constexpr std::uint32_t k_code_point_cap = 0x110000;

/// A named reference found in the table: `length` bytes of name (without the
/// "&", with the ";" where the name has one) and its UTF-8 replacement.
struct named_match {
  std::size_t length = 0;  ///< 0: nothing matched
  std::string_view value;  ///< static storage
};

/// The longest table name that is a prefix of `after_ampersand`, as the
/// standard does it in text. Allocates nothing.
[[nodiscard]] named_match longest_named_prefix(std::string_view after_ampersand) noexcept;

/// The replacement of exactly `name` (e.g. "amp;" or "amp"); empty if the
/// table has no such name.
[[nodiscard]] std::string_view find_named(std::string_view name) noexcept;

/// The code point that a numeric reference to `code` produces: 0, surrogates
/// and values above 0x10FFFF give U+FFFD, 0x80..0x9F go through the C1
/// replacement table; everything else is kept.
[[nodiscard]] std::uint32_t numeric_reference_value(std::uint32_t code) noexcept;

/// Writes `cp` (<= 0x10FFFF; surrogates written as their 3-byte form) as
/// UTF-8 into `out`; returns the byte count (1..4).
std::size_t encode_utf8(std::uint32_t cp, char* out) noexcept;

/// A reference replaced inside an attribute value.
struct attribute_reference {
  std::size_t consumed = 0;  ///< input bytes from "&"; 0: the "&" is ordinary text
  std::array<char, 8> bytes{};
  std::size_t size = 0;
  [[nodiscard]] std::string_view text() const noexcept { return {bytes.data(), size}; }
};

/// Decodes the reference at the start of `from_ampersand` (which begins with
/// "&") by the attribute-value rule: numeric references of at least four
/// bytes, named references only as the whole alphanumeric run (plus ";" if
/// it follows), never a run without ";" that is followed by "=".
[[nodiscard]] attribute_reference decode_attribute_reference(std::string_view from_ampersand) noexcept;

}  // namespace html::detail
