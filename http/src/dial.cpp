#include "src/dial.h"

#include "http/proxy/failure.h"
#include "http/net/dialer.h"
#include "http/net/prefixed_stream.h"
#include "http/net/tcp_stream.h"
#include "src/h2_channel.h"
#include "src/proxy_dial.h"
#include "http/tls/tls_stream.h"

namespace http::detail {

namespace {

/// Puts `s` (TLS to the address) into `conn`, as HTTP/2 when the server
/// selected it.
base::result<void> adopt_tls(connection& conn, std::unique_ptr<tls::tls_stream> s) {
  if (s->alpn() == k_alpn_h2) {
    auto ch = h2_channel::open(std::move(s));
    if (!ch) return std::move(ch).error();
    conn.h2 = std::move(ch).value();
  } else {
    conn.stream = std::move(s);
  }
  return {};
}

/// The TLS handshake with the address through `t`: on the socket itself
/// when the tunnel is plain TCP with nothing received yet, else over the
/// stream (TLS inside the TLS of an https proxy, or after early bytes). Its
/// sessions are the destination's, proxy included, as the pool counts.
base::result<std::unique_ptr<tls::tls_stream>> tls_through(tunnel t, const hop_target& target,
                                                           const tls::tls_context& ctx,
                                                           std::chrono::milliseconds idle_limit) {
  std::string peer = peer_text(target.hostname, target.port);
  if (auto* tcp = dynamic_cast<net::tcp_stream*>(t.stream.get()); tcp != nullptr && t.first_bytes.empty()) {
    return tls::tls_stream::handshake(ctx, tcp->release_socket(), std::move(peer), target.hostname, idle_limit,
                                      /*offer_h2=*/true, target.destination);
  }
  std::unique_ptr<net::stream> below = std::move(t.stream);
  if (!t.first_bytes.empty()) {
    below = std::make_unique<net::prefixed_stream>(std::move(t.first_bytes), std::move(below));
  }
  return tls::tls_stream::handshake_over(ctx, std::move(below), std::move(peer), target.hostname, idle_limit,
                                         target.destination);
}

base::result<void> dial_direct(connection& conn, const hop_target& target, const tls::tls_context* tls,
                               std::chrono::milliseconds idle_limit) {
  auto fd = net::dial_tcp(target.hostname, target.port);
  if (!fd) return std::move(fd).error();
  // Messages name the peer as dialed: host and port.
  std::string peer = peer_text(target.hostname, target.port);
  if (!target.tls) {
    conn.stream = std::make_unique<net::tcp_stream>(std::move(fd).value(), std::move(peer), idle_limit);
    return {};
  }
  auto s = tls::tls_stream::handshake(*tls, std::move(fd).value(), std::move(peer), target.hostname, idle_limit,
                                      /*offer_h2=*/true, target.destination);
  if (!s) return std::move(s).error();
  return adopt_tls(conn, std::move(s).value());
}

/// The tunnel to the address through the SOCKS5 proxy `proxy`.
base::result<tunnel> socks5_tunnel(const proxy::proxy_address& proxy, const hop_target& target,
                                   std::chrono::milliseconds idle_limit) {
  auto fd = net::dial_tcp(proxy.hostname, proxy.port);
  if (!fd) return proxy::proxyconnect_error(std::move(fd).error());
  auto s = std::make_unique<net::tcp_stream>(std::move(fd).value(), peer_text(proxy.hostname, proxy.port),
                                             idle_limit);
  return open_socks5_tunnel(std::move(s), proxy, target.hostname, target.port);
}

/// Puts the address's connection over the open tunnel `t` into `conn`: TLS
/// through it when the address wants it, else the tunnel itself, with the
/// bytes that came early in front.
base::result<void> adopt_tunnel(connection& conn, tunnel t, const hop_target& target, const tls::tls_context* tls,
                                std::chrono::milliseconds idle_limit) {
  if (target.tls) {
    auto s = tls_through(std::move(t), target, *tls, idle_limit);
    if (!s) return std::move(s).error();
    return adopt_tls(conn, std::move(s).value());
  }
  conn.stream = std::move(t.stream);
  if (!t.first_bytes.empty()) {
    conn.stream = std::make_unique<net::prefixed_stream>(std::move(t.first_bytes), std::move(conn.stream));
  }
  return {};
}

base::result<void> dial_proxied(connection& conn, const hop_target& target, const proxy::proxy_choice& via,
                                const tls::tls_context* tls, const dial_limits& limits) {
  const proxy::proxy_address& proxy = *via.proxy;
  if (via.route == proxy::route::socks5) {
    auto t = socks5_tunnel(proxy, target, limits.idle);
    if (!t) return std::move(t).error();
    return adopt_tunnel(conn, std::move(t).value(), target, tls, limits.idle);
  }
  auto s = connect_proxy(proxy, tls, limits.idle);
  if (!s) return std::move(s).error();
  if (via.route == proxy::route::forward) {
    conn.stream = std::move(s).value();
    return {};
  }
  auto t = open_connect_tunnel(std::move(s).value(), proxy, target.hostname, target.port, limits.connect, limits.idle);
  if (!t) return std::move(t).error();
  return adopt_tunnel(conn, std::move(t).value(), target, tls, limits.idle);
}

}  // namespace

base::result<std::unique_ptr<connection>> dial(const hop_target& target, const proxy::proxy_choice& via,
                                               const tls::tls_context* tls, const dial_limits& limits) {
  auto conn = std::make_unique<connection>();
  conn->destination = target.destination;
  auto done = via.route == proxy::route::direct ? dial_direct(*conn, target, tls, limits.idle)
                                                : dial_proxied(*conn, target, via, tls, limits);
  if (!done) return std::move(done).error();
  return conn;
}

}  // namespace http::detail
