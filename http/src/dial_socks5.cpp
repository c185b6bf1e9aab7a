// route::socks5: TCP to the SOCKS5 proxy, the exchange for the address,
// then as a direct connection over the tunnel.

#include "http/net/destination.h"
#include "http/net/dialer.h"
#include "http/net/tcp_stream.h"
#include "http/proxy/failure.h"
#include "http/proxy/socks5.h"
#include "src/dial_routes.h"

namespace http::detail {

namespace {

/// Runs the SOCKS5 exchange on `to_proxy` for `to`. Reasons: those of
/// `socks5_client`, and the write and read failures of the stream.
base::result<tunnel> open_socks5_tunnel(std::unique_ptr<net::stream> to_proxy, const proxy::proxy_address& proxy,
                                        const net::destination& to) {
  auto client = proxy::socks5_client::start(proxy, to_proxy->peer(), to.host(), to.port());
  if (!client) return std::move(client).error();
  char buf[512];
  // Each reply is short and bounded; every read waits up to the idle limit.
  while (!client->done()) {
    if (std::string out = client->take_output(); !out.empty()) {
      if (auto sent = to_proxy->write_all(out); !sent) return std::move(sent).error();
    }
    auto got = to_proxy->read_some(buf, sizeof buf);
    if (!got) return std::move(got).error();
    auto state = *got == 0 ? client->feed_eof() : client->feed(std::string_view(buf, *got));
    if (!state) return std::move(state).error();
  }
  return tunnel{std::move(to_proxy), std::string(client->tunnel_bytes())};
}

}  // namespace

base::result<void> dial_socks5(connection& conn, const hop_target& target, const proxy::proxy_address& proxy,
                               const tls::tls_context* tls, std::chrono::milliseconds idle_limit) {
  auto fd = net::dial_tcp(proxy.hostname, proxy.port);
  if (!fd) return proxy::proxyconnect_error(std::move(fd).error());
  auto s = std::make_unique<net::tcp_stream>(std::move(fd).value(), net::host_port_text(proxy.hostname, proxy.port),
                                             idle_limit);
  auto t = open_socks5_tunnel(std::move(s), proxy, target.destination);
  if (!t) return std::move(t).error();
  return adopt_tunnel(conn, std::move(t).value(), target, tls, idle_limit);
}

}  // namespace http::detail
