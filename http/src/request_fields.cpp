#include "src/request_fields.h"

#include "http/proxy/base64.h"
#include "http/proxy/host_ascii.h"

namespace http::detail {

base::result<hop_target> target_of(const url::url& address) {
  const std::string_view scheme = address.scheme();
  if (scheme != "http" && scheme != "https") {
    return base::error("unsupported protocol scheme " + url::quote(scheme));
  }
  if (address.host().empty()) return base::error("http: no Host in request URL");
  const bool tls = scheme == "https";
  std::string port(address.port());
  if (port.empty()) port = tls ? "443" : "80";
  hop_target t{tls, net::destination(scheme, proxy::host_ascii(address.hostname()), std::move(port)), {}};
  // "Host" is the ASCII host, bracketed (without its zone) when the address
  // writes it as an IPv6 literal, with the port only when the address
  // writes one ("host:" names none).
  net::append_authority_host(t.host_field, t.destination.host(), address.host().front() == '[');
  if (!address.port().empty()) {
    t.host_field += ':';
    t.host_field.append(address.port());
  }
  return t;
}

std::string authorization_of(const url::url& address) {
  const url::userinfo* user = address.user();
  if (user == nullptr) return {};
  return "Basic " + proxy::base64(user->username + ":" + user->password);
}

}  // namespace http::detail
