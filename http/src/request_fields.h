#pragma once
/// \file
/// What a hop's request takes from its address: the pieces of the request
/// head and the destination. Pure functions of the address.

#include <string>
#include <string_view>

#include "base/result.h"
#include "http/net/destination.h"
#include "url/url.h"

namespace http::detail {

/// Where a request goes, and the names it goes by.
struct hop_target {
  bool tls = false;
  /// Host for resolution and as TLS server name (ASCII, no brackets, no
  /// port), port digits (as written, else 80 / 443), and the pool key of
  /// scheme, host and port (the client adds the proxy).
  net::destination destination;
  std::string host_field;  ///< the "Host" value: ":port" only when the address names one
};

/// Checks the scheme and host. Reasons: `unsupported protocol scheme "<s>"`
/// (quoted for messages), `http: no Host in request URL`.
[[nodiscard]] base::result<hop_target> target_of(const url::url& address);

/// "Basic " and the Base64 of user name ":" password when the address
/// carries user information; empty otherwise.
[[nodiscard]] std::string authorization_of(const url::url& address);

}  // namespace http::detail
