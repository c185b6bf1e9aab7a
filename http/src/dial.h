#pragma once
/// \file
/// Opening a new connection to a hop's destination: TCP, then TLS for https.

#include <chrono>
#include <memory>

#include "base/result.h"
#include "src/connection.h"
#include "src/request_fields.h"
#include "tls/tls_context.h"

namespace http::detail {

/// Connects to `target`; `tls` must be non-null when `target.tls`. Over TLS
/// the connection speaks HTTP/2 when the server selects it by ALPN. The
/// connection's reads and writes fail after `idle_limit` without progress.
/// Reasons: those of `net::dial_tcp`, of the TLS handshake, and the write
/// failure of the HTTP/2 preface.
[[nodiscard]] base::result<std::unique_ptr<connection>> dial(const hop_target& target, const tls::tls_context* tls,
                                                             std::chrono::milliseconds idle_limit);

}  // namespace http::detail
