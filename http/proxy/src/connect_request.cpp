#include "http/proxy/connect.h"
#include "http/proxy/forward.h"

namespace http::proxy {
namespace {

// The product token of HTTP/1.1 requests; the CONNECT is one of them.
constexpr std::string_view k_user_agent = "crawler/1.1";

}  // namespace

std::string connect_request_head(const proxy_address& proxy, std::string_view hostname, std::string_view port) {
  std::string authority;
  if (hostname.find(':') != std::string_view::npos) {
    authority += '[';
    authority.append(hostname.substr(0, hostname.find('%')));
    authority += ']';
  } else {
    authority.append(hostname);
  }
  authority += ':';
  authority.append(port);

  std::string head = "CONNECT " + authority + " HTTP/1.1\r\n";
  head += "Host: " + authority + "\r\n";
  head += "User-Agent: ";
  head.append(k_user_agent);
  head += "\r\n";
  if (const std::string credentials = proxy_authorization_of(proxy); !credentials.empty()) {
    head += "Proxy-Authorization: " + credentials + "\r\n";
  }
  head += "\r\n";
  return head;
}

}  // namespace http::proxy
