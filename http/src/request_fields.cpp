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
  hop_target t;
  t.tls = scheme == "https";
  t.hostname = proxy::host_ascii(address.hostname());
  t.port.assign(address.port());
  if (t.port.empty()) t.port = t.tls ? "443" : "80";
  // "Host" is the ASCII host, bracketed when it is an IPv6 literal, with the
  // port only when the address writes one ("host:" names none).
  const bool bracketed = !address.host().empty() && address.host().front() == '[';
  if (bracketed) {
    // An IPv6 zone is local to this machine: the server is not told it.
    t.host_field += '[';
    t.host_field.append(std::string_view(t.hostname).substr(0, t.hostname.find('%')));
    t.host_field += ']';
  } else {
    t.host_field += t.hostname;
  }
  if (!address.port().empty()) {
    t.host_field += ':';
    t.host_field.append(address.port());
  }
  t.destination.assign(scheme);
  t.destination += "://";
  t.destination += t.hostname;
  t.destination += '|';  // hostname may hold ':' (IPv6); keep the port apart
  t.destination += t.port;
  return t;
}

std::string authorization_of(const url::url& address) {
  const url::userinfo* user = address.user();
  if (user == nullptr) return {};
  return "Basic " + proxy::base64(user->username + ":" + user->password);
}

}  // namespace http::detail
