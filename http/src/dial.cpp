#include "src/dial.h"

#include "net/dialer.h"
#include "net/tcp_stream.h"
#include "src/h2_channel.h"
#include "tls/tls_stream.h"

namespace http::detail {

base::result<std::unique_ptr<connection>> dial(const hop_target& target, const tls::tls_context* tls,
                                               std::chrono::milliseconds idle_limit) {
  auto fd = net::dial_tcp(target.hostname, target.port);
  if (!fd) return std::move(fd).error();
  auto conn = std::make_unique<connection>();
  conn->destination = target.destination;
  // Messages name the peer as dialed: host and port.
  std::string peer = target.hostname.find(':') != std::string::npos ? "[" + target.hostname + "]" : target.hostname;
  peer += ':';
  peer += target.port;
  if (target.tls) {
    auto s = tls::tls_stream::handshake(*tls, std::move(fd).value(), std::move(peer), target.hostname, idle_limit);
    if (!s) return std::move(s).error();
    if ((*s)->alpn() == k_alpn_h2) {
      auto ch = h2_channel::open(std::move(s).value());
      if (!ch) return std::move(ch).error();
      conn->h2 = std::move(ch).value();
    } else {
      conn->stream = std::move(s).value();
    }
  } else {
    conn->stream = std::make_unique<net::tcp_stream>(std::move(fd).value(), std::move(peer), idle_limit);
  }
  return conn;
}

}  // namespace http::detail
