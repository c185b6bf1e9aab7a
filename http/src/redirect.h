#pragma once
/// \file
/// The redirect rules that do not touch the network.

#include <cstdint>
#include <cstddef>
#include <string>

#include "url/url.h"

namespace http::detail {

/// A fetch sends at most this many requests: the first and nine redirects.
/// Enough for every real chain; a loop ends quickly.
inline constexpr int k_max_requests = 10;

/// Why a fetch whose `k_max_requests`-th answer was a redirect too ends
/// there: "stopped after 10 redirects" (redirect answers received).
[[nodiscard]] std::string redirect_limit_reason();

/// A redirect answer's body is read for at most this many bytes before its
/// connection is given up: small bodies are drained so the connection can be
/// reused; big ones are not worth the transfer.
inline constexpr std::size_t k_redirect_drain_limit = 2048;

/// 301, 302, 303, 307 and 308.
[[nodiscard]] bool is_redirect(int status_code) noexcept;

/// The text form of `address` without its user information (and "@") and
/// without its fragment (and "#").
[[nodiscard]] std::string referer_text(const url::url& address);

/// The Referer of the request for `next` after `current`: `referer_text` of
/// `current`; empty (none) when going from https to http.
[[nodiscard]] std::string referer_for(const url::url& current, const url::url& next);

/// Whether a redirect answer's body is drained before it is closed: when its
/// length is unknown (-1) or at most the drain limit.
[[nodiscard]] bool should_drain(std::int64_t content_length) noexcept;

}  // namespace http::detail
