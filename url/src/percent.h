#pragma once
/// \file
/// Percent decoding (general, host and zone rules) and percent encoding.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace url::detail {

/// Which decoding a text goes through; they differ only in what they refuse.
enum class decoding { general, host, zone };

/// Checks `text` by the rules of `mode`. On the leftmost problem, returns the
/// reason ("invalid URL escape ...", "invalid character ... in host name").
/// Allocates only for the error.
[[nodiscard]] base::result<void> check_decoding(std::string_view text, decoding mode);

/// Appends the decoding of `text` to `out`. Precondition: `text` passed
/// `check_decoding` (every "%" has two hex digits after it).
void append_decoded(std::string& out, std::string_view text);

/// Appends `decoded` with every byte outside `keep` (a `byte_class` bit) as
/// "%" and two upper-case hex digits.
void append_encoded(std::string& out, std::string_view decoded, std::uint16_t keep);

/// Appends the encoding of the decoding of `escaped`, without an intermediate
/// copy. Precondition as for `append_decoded`.
void append_reencoded(std::string& out, std::string_view escaped, std::uint16_t keep);

/// True when encoding the decoding of `escaped` by `keep` gives back `escaped`.
/// Precondition as for `append_decoded`. Allocates nothing.
[[nodiscard]] bool reencodes_to_itself(std::string_view escaped, std::uint16_t keep) noexcept;

}  // namespace url::detail
