// route::forward and route::tunnel: through an http or https proxy, which
// takes absolute-form requests for "http" addresses and opens CONNECT
// tunnels to "https" ones.

#include "base/stream_errors.h"
#include "http/net/destination.h"
#include "http/net/dialer.h"
#include "http/net/tcp_stream.h"
#include "http/proxy/connect.h"
#include "http/proxy/failure.h"
#include "src/dial_routes.h"

namespace http::detail {

namespace {

/// TCP to `proxy`, then TLS with its host name when its scheme is https
/// (offering http/1.1 only). `tls` must be non-null for an https proxy.
/// Every failure is wrapped as `proxyconnect tcp: <reason>`.
base::result<std::unique_ptr<net::stream>> connect_proxy(const proxy::proxy_address& proxy,
                                                         const tls::tls_context* tls,
                                                         std::chrono::milliseconds idle_limit) {
  auto fd = net::dial_tcp(proxy.hostname, proxy.port);
  if (!fd) return proxy::proxyconnect_error(std::move(fd).error());
  std::string peer = net::host_port_text(proxy.hostname, proxy.port);
  if (proxy.scheme != proxy::proxy_scheme::https) {
    return std::unique_ptr<net::stream>(
        std::make_unique<net::tcp_stream>(std::move(fd).value(), std::move(peer), idle_limit));
  }
  // The proxy hop carries HTTP/1.1 only: absolute-form requests and CONNECT.
  // Its sessions are the proxy's own, whatever the address behind it.
  auto s = tls::tls_stream::handshake(*tls, std::move(fd).value(), std::move(peer), proxy.hostname, idle_limit,
                                      /*offer_h2=*/false, "proxy " + proxy.key);
  if (!s) return proxy::proxyconnect_error(std::move(s).error());
  return std::unique_ptr<net::stream>(std::move(s).value());
}

/// Sends CONNECT for the address on `to_proxy` and reads the answer head
/// within `limit` (the stream's reads then wait up to `idle_limit` again).
/// Reasons: those of `connect_answer_parser`, the write and read failures of
/// the stream, and `CONNECT to <proxy peer>: timed out`.
base::result<tunnel> open_connect_tunnel(std::unique_ptr<net::stream> to_proxy, const proxy::proxy_address& proxy,
                                         const net::destination& to, std::chrono::milliseconds limit,
                                         std::chrono::milliseconds idle_limit) {
  const net::clock::time_point deadline = net::clock::now() + limit;
  auto timed_out = [&] { return base::timed_out("CONNECT to " + to_proxy->peer()); };
  if (auto sent = to_proxy->write_all(proxy::connect_request_head(proxy, to.host(), to.port())); !sent) {
    return std::move(sent).error();
  }
  proxy::connect_answer_parser answer;
  char buf[4096];
  // Ends by the deadline, or by the parser's head limit on a proxy that
  // keeps sending.
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - net::clock::now());
    if (left.count() <= 0) return timed_out();
    to_proxy->set_idle_limit(left);
    auto got = to_proxy->read_some(buf, sizeof buf);
    if (!got) {
      if (net::clock::now() >= deadline) return timed_out();
      return std::move(got).error();
    }
    auto state = *got == 0 ? answer.feed_eof() : answer.feed(std::string_view(buf, *got));
    if (!state) return std::move(state).error();
    if (*state == proxy::connect_answer_parser::status::established) {
      to_proxy->set_idle_limit(idle_limit);
      return tunnel{std::move(to_proxy), std::string(answer.tunnel_bytes())};
    }
  }
}

}  // namespace

base::result<void> dial_forward(connection& conn, const proxy::proxy_address& proxy, const tls::tls_context* tls,
                                std::chrono::milliseconds idle_limit) {
  auto s = connect_proxy(proxy, tls, idle_limit);
  if (!s) return std::move(s).error();
  conn.stream = std::move(s).value();
  return {};
}

base::result<void> dial_connect_tunnel(connection& conn, const hop_target& target, const proxy::proxy_address& proxy,
                                       const tls::tls_context* tls, const dial_limits& limits) {
  auto s = connect_proxy(proxy, tls, limits.idle);
  if (!s) return std::move(s).error();
  auto t = open_connect_tunnel(std::move(s).value(), proxy, target.destination, limits.connect_answer, limits.idle);
  if (!t) return std::move(t).error();
  return adopt_tunnel(conn, std::move(t).value(), target, tls, limits.idle);
}

}  // namespace http::detail
