#include "http/proxy/connect.h"

#include "http/h1/request_head.h"
#include "http/net/destination.h"
#include "http/proxy/forward.h"

namespace http::proxy {

std::string connect_request_head(const proxy_address& proxy, std::string_view hostname, std::string_view port) {
  std::string authority;
  net::append_authority_host(authority, hostname, net::needs_brackets(hostname));
  authority += ':';
  authority.append(port);

  std::string head = "CONNECT " + authority + " HTTP/1.1\r\n";
  head += "Host: " + authority + "\r\n";
  // The CONNECT is an HTTP/1.1 request: it carries the same product token.
  head += "User-Agent: ";
  head.append(h1::k_user_agent);
  head += "\r\n";
  if (const std::string credentials = proxy_authorization_of(proxy); !credentials.empty()) {
    head += "Proxy-Authorization: " + credentials + "\r\n";
  }
  head += "\r\n";
  return head;
}

}  // namespace http::proxy
