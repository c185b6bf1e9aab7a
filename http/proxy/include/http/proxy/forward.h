#pragma once
/// \file
/// What changes in an "http" request sent to an http or https proxy
/// (route::forward): the target is in absolute form, and the proxy's own
/// credentials go with it.

#include <string>
#include <string_view>

#include "http/proxy/settings.h"

namespace http::proxy {

struct forward_request {
  /// The request target: scheme, "://", the "Host" value and the
  /// origin-form target, e.g. "http://example.com:8080/a?b".
  std::string target;
  /// Header lines to add after the request's other fields, each ended by
  /// CR LF: "Proxy-Authorization: Basic <base64 of user:password>" when the
  /// proxy address has user information (password empty when it has none);
  /// empty otherwise.
  std::string extra_lines;
};

/// `scheme` is the address's scheme ("http"), `host_field` the "Host" value
/// the request carries, `request_target` its origin-form target ("/" at
/// least). Views need to live for the call only. Allocates the result.
[[nodiscard]] forward_request forward_request_of(const proxy_address& proxy, std::string_view scheme,
                                                 std::string_view host_field, std::string_view request_target);

/// "Basic " and the Base64 of user name ":" password of `proxy`; empty when
/// it has no user information.
[[nodiscard]] std::string proxy_authorization_of(const proxy_address& proxy);

}  // namespace http::proxy
