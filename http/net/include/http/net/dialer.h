#pragma once
/// \file
/// Opening TCP connections: name resolution, then connection attempts, all
/// within one deadline. With addresses of both families, the second family
/// is tried alongside the first after a short delay (happy eyeballs).

#include <string>
#include <string_view>
#include <sys/socket.h>
#include <vector>

#include "base/result.h"
#include "http/net/socket.h"

namespace http::net {

/// One resolved address to try.
struct endpoint {
  sockaddr_storage addr{};
  socklen_t len = 0;
  /// "ip:port" ("[ip]:port" for IPv6), for messages.
  [[nodiscard]] std::string text() const;
};

/// Fails with `dial tcp: address <port>: invalid port` (the port as written)
/// unless `port` is decimal digits naming 0 to 65535; leading zeros are
/// allowed. The resolver would take a larger number modulo 65536, or a long
/// one as a service name, and so reach another port.
[[nodiscard]] base::result<void> check_port(std::string_view port);

/// Resolves `host` (a name or an IP literal without brackets) and `port`
/// (digits) into endpoints, in the resolver's order. Fails as `check_port`
/// does, with `dial tcp: lookup <host>: <reason>`, or
/// `dial tcp <host>:<port>: timed out` once `limit` passes.
[[nodiscard]] base::result<std::vector<endpoint>> resolve(std::string_view host, std::string_view port,
                                                          const deadline& limit);

/// Tries `endpoints` one after another until one connects. Fails with the
/// last attempt's reason, e.g. `dial tcp 127.0.0.1:1: connection refused`.
[[nodiscard]] base::result<socket_fd> connect_in_order(const std::vector<endpoint>& endpoints,
                                                       const deadline& limit);

/// The addresses of the family listed first are tried one after another;
/// the other family's, also in order, run alongside once
/// `k_fallback_delay` has passed without a connection, or at once when the
/// first family has no attempt left. The first connection made wins; the
/// others are closed. Fails with the first family's last reason (the other
/// family's when the first had none), or `dial tcp <addr>: timed out`.
[[nodiscard]] base::result<socket_fd> connect_racing(const std::vector<endpoint>& endpoints, const deadline& limit);

/// resolve + connect_racing within `k_dial_timeout`; keep-alive is set on
/// every socket.
[[nodiscard]] base::result<socket_fd> dial_tcp(std::string_view host, std::string_view port);

}  // namespace http::net
