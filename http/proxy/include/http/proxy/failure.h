#pragma once
/// \file
/// The reason of a failure to reach the proxy itself.

#include "base/result.h"

namespace http::proxy {

/// Wraps the reason of a failed dial or TLS handshake with the proxy:
/// "proxyconnect tcp: " followed by `reason.message`, e.g.
/// "proxyconnect tcp: dial tcp 127.0.0.1:3128: connection refused". Not for
/// failures that come after the proxy is reached (CONNECT refusals, SOCKS
/// replies), which carry reasons of their own.
[[nodiscard]] base::error proxyconnect_error(base::error reason);

}  // namespace http::proxy
