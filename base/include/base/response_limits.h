#pragma once
/// \file
/// Bounds on an HTTP answer that the HTTP/1.1 and the HTTP/2 code apply
/// alike. Here, below both, so that neither depends on the other for them.

#include <cstddef>

#include "base/result.h"

namespace base {

/// More interim (1xx) answers than this to one request fail it: a server
/// that keeps sending them would otherwise hold the fetch forever.
inline constexpr int k_max_interim_responses = 5;

/// The failure of a request that drew more than `k_max_interim_responses`
/// interim answers.
[[nodiscard]] inline error too_many_interim_responses() { return error("too many 1xx responses"); }

/// Largest answer head taken in, each version counting it its own way:
/// far above any real one, and a bound on what a server can make us hold.
inline constexpr std::size_t k_max_response_head_bytes = std::size_t{10} * 1024 * 1024;

/// The failure of an answer whose head is over `k_max_response_head_bytes`.
[[nodiscard]] inline error response_head_too_large() { return error("response head too large"); }

}  // namespace base
