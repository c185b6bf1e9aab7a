#pragma once
/// \file
/// Strict UTF-8 decoding of one character, as the quoted form reads text.

#include <cstddef>
#include <string_view>

namespace url::detail {

/// One decoded character; `length == 0` marks a byte that does not begin a
/// valid sequence (it is then taken alone).
struct decoded_char {
  char32_t value = 0;
  std::size_t length = 0;
};

/// Decodes the character at the start of `text` (not empty). Overlong forms,
/// surrogates, values above U+10FFFF and truncated sequences are invalid.
[[nodiscard]] decoded_char decode_utf8(std::string_view text) noexcept;

}  // namespace url::detail
