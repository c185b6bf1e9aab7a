#pragma once
/// \file
/// Opening a new connection to a hop's destination: directly, or through
/// the proxy chosen for it; then TLS for https. Each route's dial is one
/// function in a file of its own (see dial_routes.h).

#include <chrono>
#include <memory>

#include "base/result.h"
#include "http/proxy/choice.h"
#include "http/tls/tls_context.h"
#include "src/connection.h"
#include "src/request_fields.h"

namespace http::detail {

struct dial_limits {
  std::chrono::milliseconds idle;            ///< reads and writes without progress
  std::chrono::milliseconds connect_answer;  ///< a proxy's whole CONNECT answer
};

/// Connects to `target` by `via`; `tls` must be non-null when `target.tls`
/// or the proxy's own address is https. Over TLS to the address the
/// connection speaks HTTP/2 when the server selects it by ALPN.
/// Reasons: those of `net::dial_tcp`, of the TLS handshake, and the write
/// failure of the HTTP/2 preface; through a proxy also `proxyconnect tcp: `
/// and the reason of the dial or TLS failure with the proxy, the refusal
/// of a CONNECT (the proxy's status text, "unknown status code", ...),
/// `CONNECT to <proxy>: timed out` after `limits.connect_answer`,
/// and the SOCKS5 failures (`socks connect tcp ...`).
[[nodiscard]] base::result<std::unique_ptr<connection>> dial(const hop_target& target,
                                                             const proxy::proxy_choice& via,
                                                             const tls::tls_context* tls, const dial_limits& limits);

}  // namespace http::detail
