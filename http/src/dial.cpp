/*
 * Runs the dial of the route already chosen for the hop and returns the open connection under its
 * pool key, or the route's error unchanged.
 */
#include "src/dial.h"

#include "src/dial_routes.h"

namespace http::detail {

base::result<std::unique_ptr<connection>> dial(const hop_target& target, const proxy::proxy_choice& via,
                                               const tls::tls_context* tls, const dial_limits& limits) {
  auto conn = std::make_unique<connection>();
  // The same key `client::impl::hop` looks up in the pool; `reach_through` has already added any
  // proxy to it.
  conn->destination = target.destination.key();
  base::result<void> done;
  switch (via.route) {
    case proxy::route::direct:
      done = dial_direct(*conn, target, tls, limits.idle);
      break;
    case proxy::route::forward:
      done = dial_forward(*conn, *via.proxy, tls, limits.idle);
      break;
    case proxy::route::tunnel:
      done = dial_connect_tunnel(*conn, target, *via.proxy, tls, limits);
      break;
    case proxy::route::socks5:
      done = dial_socks5(*conn, target, *via.proxy, tls, limits.idle);
      break;
  }
  if (!done) return std::move(done).error();
  return conn;
}

}  // namespace http::detail
