#pragma once
/// \file
/// The dial of each route, one function each, read top to bottom in its own
/// file: `dial_direct.cpp`; `dial_http_proxy.cpp` (forward and CONNECT
/// tunnel, both through an http or https proxy); `dial_socks5.cpp`. What
/// they share once a byte stream to the address is open is in
/// `dial_steps.cpp`. Each puts the open stream (or HTTP/2 channel) into
/// `conn`; reasons as listed for `dial`.

#include <chrono>
#include <memory>
#include <string>

#include "base/result.h"
#include "http/net/stream.h"
#include "http/proxy/settings.h"
#include "http/tls/tls_context.h"
#include "http/tls/tls_stream.h"
#include "src/connection.h"
#include "src/dial.h"
#include "src/request_fields.h"

namespace http::detail {

/// route::direct: TCP to the address, then TLS for https.
[[nodiscard]] base::result<void> dial_direct(connection& conn, const hop_target& target, const tls::tls_context* tls,
                                             std::chrono::milliseconds idle_limit);

/// route::forward: TCP (and TLS for an https proxy) to `proxy`, which then
/// takes absolute-form requests for "http" addresses.
[[nodiscard]] base::result<void> dial_forward(connection& conn, const proxy::proxy_address& proxy,
                                              const tls::tls_context* tls, std::chrono::milliseconds idle_limit);

/// route::tunnel: to `proxy` as for `dial_forward`, CONNECT to the address
/// within `limits.connect_answer`, then TLS to the address through the tunnel.
[[nodiscard]] base::result<void> dial_connect_tunnel(connection& conn, const hop_target& target,
                                                     const proxy::proxy_address& proxy, const tls::tls_context* tls,
                                                     const dial_limits& limits);

/// route::socks5: TCP to `proxy`, the SOCKS5 exchange for the address, then
/// TLS through it for https.
[[nodiscard]] base::result<void> dial_socks5(connection& conn, const hop_target& target,
                                             const proxy::proxy_address& proxy, const tls::tls_context* tls,
                                             std::chrono::milliseconds idle_limit);

// The steps the routes share.

/// A stream whose bytes come from the address, and those of them that
/// arrived with the proxy's last answer (hand them out first).
struct tunnel {
  std::unique_ptr<net::stream> stream;
  std::string first_bytes;
};

/// Puts `s` (TLS to the address) into `conn`, as HTTP/2 when the server
/// selected it. Reasons: the write failure of the HTTP/2 preface.
[[nodiscard]] base::result<void> adopt_tls(connection& conn, std::unique_ptr<tls::tls_stream> s);

/// Puts the address's connection over the open tunnel `t` into `conn`: TLS
/// through it when the address wants it (its sessions are the
/// destination's, proxy included), else the tunnel itself, with the bytes
/// that came early in front.
[[nodiscard]] base::result<void> adopt_tunnel(connection& conn, tunnel t, const hop_target& target,
                                              const tls::tls_context* tls, std::chrono::milliseconds idle_limit);

}  // namespace http::detail
