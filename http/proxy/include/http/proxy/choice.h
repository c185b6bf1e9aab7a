#pragma once
/// \file
/// Which way a hop goes: directly, or through which proxy and how.

#include <string_view>

#include "base/result.h"
#include "http/proxy/settings.h"
#include "url/url.h"

namespace http::proxy {

/// How a hop reaches its address.
enum class route {
  direct,   ///< no proxy
  forward,  ///< an "http" address through an http/https proxy: absolute-form target (forward.h)
  tunnel,   ///< an "https" address through an http/https proxy: CONNECT, then TLS (connect.h)
  socks5,   ///< any address through a SOCKS5 proxy (socks5.h), then as direct
};

struct proxy_choice {
  proxy::route route = route::direct;
  /// The proxy to dial; null exactly when `route` is `direct`. Points into
  /// the settings given to `proxy_for` and lives as long as they do.
  const proxy_address* proxy = nullptr;
};

/// The start of the CGI refusal; a pointer to an explanation of the risk
/// follows it.
inline constexpr std::string_view k_cgi_refusal =
    "refusing to use HTTP_PROXY value in CGI environment; see https://httpoxy.org";

/// The route of a hop to `address` (scheme "http" or "https"; the caller
/// refused other schemes already). Direct when the host is exactly
/// "localhost", a loopback IP address, or matched by the no-proxy list
/// (host in ASCII form, lower-cased; port as written or the scheme's
/// default), and when no proxy is set for the scheme. "https" addresses use
/// the HTTPS proxy, "http" addresses the HTTP proxy.
///
/// Error: `k_cgi_refusal` for an "http" address that would use the HTTP
/// proxy while the CGI flag is set (a CGI request can set HTTP_PROXY through
/// its "Proxy" header field, so the value cannot be trusted). An address
/// that bypasses the proxy is never refused: nothing would use the value.
/// Allocates only for a host that needs IDNA conversion, or the error.
[[nodiscard]] base::result<proxy_choice> proxy_for(const proxy_settings& settings, const url::url& address);

}  // namespace http::proxy
