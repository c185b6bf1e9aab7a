#pragma once
/// \file
/// The proxy settings of a process: which proxy serves "http" and "https"
/// addresses, which hosts bypass it, and whether we run as a CGI script.
///
/// The client reads them once, at its first fetch, from the environment it
/// captured at start, and keeps them for the rest of the run. Nothing here
/// touches the environment itself: the caller passes the function that
/// reads a variable, so tests choose the environment.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/proxy/no_proxy.h"
#include "url/url.h"

namespace http::proxy {

/// How the client talks to a proxy.
enum class proxy_scheme {
  http,    ///< plain HTTP to the proxy
  https,   ///< HTTP over TLS to the proxy (server name: `hostname`)
  socks5,  ///< SOCKS version 5
};

/// A usable proxy address.
struct proxy_address {
  proxy_scheme scheme = proxy_scheme::http;
  /// The proxy's host in ASCII form (IDNA applied), without brackets or
  /// port: what is resolved, and for `https` the TLS server name.
  std::string hostname;
  /// Port digits: as written, else 80, 443 or 1080 by scheme.
  std::string port;
  /// User information (decoded), kept for Proxy-Authorization and for the
  /// SOCKS5 username/password sub-negotiation. Empty when the address has none.
  std::optional<url::userinfo> user;
  /// A text that tells proxies apart, credentials included: the proxy's part
  /// of a pool destination. Two settings with the same key reach the same
  /// proxy the same way.
  std::string key;
};

/// Reads a proxy value. The value is an address with the scheme "http",
/// "https" or "socks5"; a value with another scheme, or one that does not
/// split as an address, is read again with "http://" in front ("proxy:3128"
/// becomes http://proxy:3128). Returns none when neither reading gives an
/// address with a host: the value is then ignored and no proxy is used.
/// Never fails otherwise; allocates the result.
[[nodiscard]] std::optional<proxy_address> read_proxy_value(std::string_view value);

/// The settings read from the environment.
struct proxy_settings {
  std::optional<proxy_address> http_proxy;   ///< for "http" addresses
  std::optional<proxy_address> https_proxy;  ///< for "https" addresses
  no_proxy_list no_proxy;                    ///< hosts reached directly
  bool cgi = false;                          ///< REQUEST_METHOD is set and non-empty
};

/// Reads one environment variable: none when it is not set. `name` is one
/// of the seven names below; the returned text is copied by the caller.
using getenv_fn = std::function<std::optional<std::string>(std::string_view name)>;

/// HTTP_PROXY then http_proxy, HTTPS_PROXY then https_proxy, NO_PROXY then
/// no_proxy: of each pair the first that is set and non-empty; an upper-case
/// name set to "" falls through to the lower-case one. REQUEST_METHOD set
/// and non-empty is the CGI flag. Proxy values are read by
/// `read_proxy_value`; an unreadable one leaves that proxy unset.
/// Never fails; allocates.
[[nodiscard]] proxy_settings read_proxy_settings(const getenv_fn& getenv);

}  // namespace http::proxy
