#pragma once
/// \file
/// What a hop's request takes from its address: the pieces of the request
/// head, the destination and the dial target. Pure functions of the address.

#include <string>
#include <string_view>

#include "base/result.h"
#include "url/url.h"

namespace http::detail {

/// Where a request goes, and the names it goes by.
struct hop_target {
  bool tls = false;
  std::string hostname;     ///< for resolution and as TLS server name (no brackets, no port)
  std::string port;         ///< digits: as written, else 80 / 443
  std::string host_field;   ///< the "Host" value: ":port" only when the address names one
  std::string destination;  ///< pool key: scheme, host and port (the client adds the proxy)
};

/// Checks the scheme and host. Reasons: `unsupported protocol scheme "<s>"`
/// (quoted for messages), `http: no Host in request URL`.
[[nodiscard]] base::result<hop_target> target_of(const url::url& address);

/// "Basic " and the Base64 of user name ":" password when the address
/// carries user information; empty otherwise.
[[nodiscard]] std::string authorization_of(const url::url& address);

}  // namespace http::detail
