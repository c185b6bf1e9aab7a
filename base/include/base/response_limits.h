#pragma once
/// \file
/// Bounds on an HTTP answer that the HTTP/1.1 and the HTTP/2 code apply
/// alike. Here, below both, so that neither depends on the other for them.

#include "base/result.h"

namespace base {

/// More interim (1xx) answers than this to one request fail it: a server
/// that keeps sending them would otherwise hold the fetch forever.
inline constexpr int k_max_interim_responses = 5;

/// The failure of a request that drew more than `k_max_interim_responses`
/// interim answers.
[[nodiscard]] inline error too_many_interim_responses() { return error("too many 1xx responses"); }

}  // namespace base
