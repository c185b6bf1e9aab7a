#include "http/proxy/forward.h"

#include "http/proxy/base64.h"

namespace http::proxy {

std::string proxy_authorization_of(const proxy_address& proxy) {
  if (!proxy.user) return {};
  return "Basic " + base64(proxy.user->username + ":" + proxy.user->password);
}

forward_request forward_request_of(const proxy_address& proxy, std::string_view scheme, std::string_view host_field,
                                   std::string_view request_target) {
  forward_request r;
  r.target.reserve(scheme.size() + 3 + host_field.size() + request_target.size());
  r.target.append(scheme);
  r.target += "://";
  r.target.append(host_field);
  r.target.append(request_target);
  if (const std::string credentials = proxy_authorization_of(proxy); !credentials.empty()) {
    r.extra_lines = "Proxy-Authorization: " + credentials + "\r\n";
  }
  return r;
}

}  // namespace http::proxy
