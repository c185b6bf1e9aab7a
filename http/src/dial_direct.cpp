// route::direct: TCP to the address, then TLS for https.

#include "http/net/dialer.h"
#include "http/net/tcp_stream.h"
#include "src/dial_routes.h"

namespace http::detail {

base::result<void> dial_direct(connection& conn, const hop_target& target, const tls::tls_context* tls,
                               std::chrono::milliseconds idle_limit) {
  const net::destination& to = target.destination;
  auto fd = net::dial_tcp(to.host(), to.port());
  if (!fd) return std::move(fd).error();
  // Messages name the peer as dialed: host and port.
  std::string peer = to.text();
  if (!target.tls) {
    conn.stream = std::make_unique<net::tcp_stream>(std::move(fd).value(), std::move(peer), idle_limit);
    return {};
  }
  auto s = tls::tls_stream::handshake(*tls, std::move(fd).value(), std::move(peer), to.host(), idle_limit,
                                      /*offer_h2=*/true, to.key());
  if (!s) return std::move(s).error();
  return adopt_tls(conn, std::move(s).value());
}

}  // namespace http::detail
