#pragma once
/// \file
/// Which characters the quoted form writes as they are.

namespace url::detail {

/// True for the letters, marks, numbers, punctuation and symbols of Unicode
/// 13.0 and for U+0020; false for every other value, including surrogates and
/// values above U+10FFFF.
[[nodiscard]] bool is_printable(char32_t cp) noexcept;

}  // namespace url::detail
