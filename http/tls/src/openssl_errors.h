#pragma once
/// \file
/// The one place where OpenSSL's error codes become the client's reasons.
/// Every reason starts with "tls: " unless it names an HTTP condition.

#include <string_view>

#include "base/result.h"

namespace http::tls {

/// Context setup failed; `what` says which step.
[[nodiscard]] base::error setup_failure(std::string_view what);

/// The handshake failed. `ssl_error` is SSL_get_error's value, `saved_errno`
/// errno right after the call, `verify_result` SSL_get_verify_result's value
/// and `first_bytes` the first bytes the server sent (up to five).
/// Reasons: `http: server gave HTTP response to HTTPS client`,
/// `tls: certificate verify failed: <what>`, `tls: handshake timed out`,
/// `tls: <OpenSSL reason>`, `tls: handshake: <errno text>`,
/// `tls: connection closed during handshake`.
[[nodiscard]] base::error handshake_failure(int ssl_error, int saved_errno, long verify_result,
                                            std::string_view first_bytes);

[[nodiscard]] base::error handshake_timeout();

/// A read or write on an established connection failed:
/// `<op> tls <peer>: <reason>`.
[[nodiscard]] base::error io_failure(std::string_view op, std::string_view peer, int ssl_error,
                                     int saved_errno);

}  // namespace http::tls
