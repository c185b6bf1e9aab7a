// The steps the routes' dials share once a byte stream to the address is open.

#include "http/net/prefixed_stream.h"
#include "http/net/tcp_stream.h"
#include "src/dial_routes.h"
#include "src/h2_channel.h"

namespace http::detail {

namespace {

/// The TLS handshake with the address through `t`: on the socket itself
/// when the tunnel is plain TCP with nothing received yet, else over the
/// stream (TLS inside the TLS of an https proxy, or after early bytes). Its
/// sessions are the destination's, proxy included, as the pool counts.
base::result<std::unique_ptr<tls::tls_stream>> tls_through(tunnel t, const hop_target& target,
                                                           const tls::tls_context& ctx,
                                                           std::chrono::milliseconds idle_limit) {
  const net::destination& to = target.destination;
  std::string peer = to.text();
  if (auto* tcp = dynamic_cast<net::tcp_stream*>(t.stream.get()); tcp != nullptr && t.first_bytes.empty()) {
    return tls::tls_stream::handshake(ctx, tcp->release_socket(), std::move(peer), to.host(), idle_limit,
                                      /*offer_h2=*/true, to.key());
  }
  std::unique_ptr<net::stream> below = std::move(t.stream);
  if (!t.first_bytes.empty()) {
    below = std::make_unique<net::prefixed_stream>(std::move(t.first_bytes), std::move(below));
  }
  return tls::tls_stream::handshake_over(ctx, std::move(below), std::move(peer), to.host(), idle_limit, to.key());
}

}  // namespace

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

}  // namespace http::detail
