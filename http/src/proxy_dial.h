#pragma once
/// \file
/// The proxy steps of opening a connection: reaching the proxy, the CONNECT
/// exchange and the SOCKS5 exchange. What comes out is a stream that
/// carries the address's bytes (plus the first of them, already received).

#include <chrono>
#include <memory>
#include <string>

#include "base/result.h"
#include "http/proxy/settings.h"
#include "http/net/stream.h"
#include "http/tls/tls_context.h"

namespace http::detail {

/// "host:port", the host bracketed when it holds ":" (IPv6).
[[nodiscard]] std::string peer_text(std::string_view host, std::string_view port);

/// TCP to `proxy`, then TLS with its host name when its scheme is https
/// (offering http/1.1 only). `tls` must be non-null for an https proxy.
/// Every failure is wrapped as `proxyconnect tcp: <reason>`.
[[nodiscard]] base::result<std::unique_ptr<net::stream>> connect_proxy(const proxy::proxy_address& proxy,
                                                                       const tls::tls_context* tls,
                                                                       std::chrono::milliseconds idle_limit);

/// A stream whose bytes come from the address, and those of them that
/// arrived with the proxy's last answer (hand them out first).
struct tunnel {
  std::unique_ptr<net::stream> stream;
  std::string first_bytes;
};

/// Sends CONNECT for `hostname`:`port` on `to_proxy` and reads the answer
/// head within `limit` (the stream's reads then wait up to `idle_limit`
/// again). Reasons: those of `connect_answer_parser`, the
/// write and read failures of the stream, and
/// `CONNECT to <proxy peer>: timed out`.
[[nodiscard]] base::result<tunnel> open_connect_tunnel(std::unique_ptr<net::stream> to_proxy,
                                                       const proxy::proxy_address& proxy, std::string_view hostname,
                                                       std::string_view port, std::chrono::milliseconds limit,
                                                       std::chrono::milliseconds idle_limit);

/// Runs the SOCKS5 exchange on `to_proxy` for `hostname`:`port`. Reasons:
/// those of `socks5_client`, and the write and read failures of the stream.
[[nodiscard]] base::result<tunnel> open_socks5_tunnel(std::unique_ptr<net::stream> to_proxy,
                                                      const proxy::proxy_address& proxy, std::string_view hostname,
                                                      std::string_view port);

}  // namespace http::detail
