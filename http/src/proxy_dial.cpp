#include "src/proxy_dial.h"

#include <algorithm>

#include "http/proxy/connect.h"
#include "http/proxy/failure.h"
#include "http/proxy/socks5.h"
#include "http/net/dialer.h"
#include "http/net/tcp_stream.h"
#include "http/tls/tls_stream.h"

namespace http::detail {

std::string peer_text(std::string_view host, std::string_view port) {
  const bool bracket = host.find(':') != std::string_view::npos;
  std::string peer;
  peer.reserve(host.size() + port.size() + 3);
  if (bracket) peer += '[';
  peer.append(host);
  if (bracket) peer += ']';
  peer += ':';
  peer.append(port);
  return peer;
}

base::result<std::unique_ptr<net::stream>> connect_proxy(const proxy::proxy_address& proxy,
                                                         const tls::tls_context* tls,
                                                         std::chrono::milliseconds idle_limit) {
  auto fd = net::dial_tcp(proxy.hostname, proxy.port);
  if (!fd) return proxy::proxyconnect_error(std::move(fd).error());
  std::string peer = peer_text(proxy.hostname, proxy.port);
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

base::result<tunnel> open_connect_tunnel(std::unique_ptr<net::stream> to_proxy, const proxy::proxy_address& proxy,
                                         std::string_view hostname, std::string_view port,
                                         std::chrono::milliseconds limit, std::chrono::milliseconds idle_limit) {
  const net::clock::time_point deadline = net::clock::now() + limit;
  auto timed_out = [&] { return base::error("CONNECT to " + to_proxy->peer() + ": timed out"); };
  if (auto sent = to_proxy->write_all(proxy::connect_request_head(proxy, hostname, port)); !sent) {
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

base::result<tunnel> open_socks5_tunnel(std::unique_ptr<net::stream> to_proxy, const proxy::proxy_address& proxy,
                                        std::string_view hostname, std::string_view port) {
  auto client = proxy::socks5_client::start(proxy, to_proxy->peer(), hostname, port);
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

}  // namespace http::detail
