#pragma once
/// \file
/// 256-entry byte classes, built at compile time from the character lists of
/// the link rules, so that every test on a byte is one load.

#include <array>
#include <cstdint>
#include <string_view>

namespace url::detail {

/// One bit per class; a byte's entry holds every class it belongs to.
enum byte_class : std::uint16_t {
  k_path_valid = 1u << 0,       ///< may stay as written in a path
  k_fragment_valid = 1u << 1,   ///< may stay as written in a fragment
  k_path_keep = 1u << 2,        ///< written unchanged by the path rule
  k_fragment_keep = 1u << 3,    ///< written unchanged by the fragment rule
  k_user_keep = 1u << 4,        ///< written unchanged by the user rule
  k_host_keep = 1u << 5,        ///< written unchanged by the host rule (host-allowed)
  k_userinfo_valid = 1u << 6,   ///< may appear in written user information
  k_hex_digit = 1u << 7,
  k_scheme_letter = 1u << 8,    ///< ASCII letter
  k_scheme_later = 1u << 9,     ///< digit, "+", "-", "."
  k_control = 1u << 10,         ///< below 0x20, or 0x7F
};

namespace classes_detail {

consteval void mark(std::array<std::uint16_t, 256>& t, std::string_view chars, std::uint16_t bit) {
  for (char c : chars) t[static_cast<unsigned char>(c)] |= bit;
}

consteval std::array<std::uint16_t, 256> build() {
  std::array<std::uint16_t, 256> t{};
  constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  constexpr std::string_view digits = "0123456789";
  const std::uint16_t alnum_bits = k_path_valid | k_fragment_valid | k_path_keep | k_fragment_keep |
                                   k_user_keep | k_host_keep | k_userinfo_valid;
  mark(t, letters, alnum_bits | k_scheme_letter);
  mark(t, digits, alnum_bits | k_scheme_later);
  mark(t, "+-.", k_scheme_later);
  mark(t, "-_.~!$&'()*+,;=:@[]%/", k_path_valid | k_fragment_valid);
  mark(t, "?", k_fragment_valid);
  mark(t, "-_.~$&+,/:;=@", k_path_keep);
  mark(t, "-_.~$&+,/:;=?@!()*", k_fragment_keep);
  mark(t, "-_.~$&+,;=", k_user_keep);
  mark(t, "-_.~!$&'()*+,;=:[]<>\"", k_host_keep);
  mark(t, "-._:~!$&'()*+,;=%@", k_userinfo_valid);
  mark(t, "0123456789abcdefABCDEF", k_hex_digit);
  for (int b = 0; b < 0x20; ++b) t[b] |= k_control;
  t[0x7F] |= k_control;
  return t;
}

}  // namespace classes_detail

inline constexpr std::array<std::uint16_t, 256> k_byte_classes = classes_detail::build();

[[nodiscard]] constexpr bool has_class(char c, std::uint16_t bits) noexcept {
  return (k_byte_classes[static_cast<unsigned char>(c)] & bits) != 0;
}

[[nodiscard]] constexpr unsigned hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

inline constexpr char k_upper_hex[] = "0123456789ABCDEF";
inline constexpr char k_lower_hex[] = "0123456789abcdef";

/// True when every byte of `text` has one of `bits`.
[[nodiscard]] constexpr bool all_of_class(std::string_view text, std::uint16_t bits) noexcept {
  for (char c : text) {
    if (!has_class(c, bits)) return false;
  }
  return true;
}

}  // namespace url::detail
