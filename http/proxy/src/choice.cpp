#include "http/proxy/choice.h"

#include "base/ascii.h"
#include "http/proxy/host_ascii.h"

namespace http::proxy {
namespace {

// No proxy for this machine, whatever the environment says: a proxy could
// not reach our loopback anyway.
bool is_local(std::string_view hostname) noexcept {
  if (hostname == "localhost") return true;
  const std::optional<ip_address> ip = parse_ip(hostname);
  return ip && is_loopback(*ip);
}

}  // namespace

base::result<proxy_choice> proxy_for(const proxy_settings& settings, const url::url& address) {
  const bool https = address.scheme() == "https";
  const std::optional<proxy_address>& proxy = https ? settings.https_proxy : settings.http_proxy;
  if (!proxy) return proxy_choice{};
  // The refusal comes before any bypass: in a CGI program the variable may
  // have come from a request header, and a run that depends on it at all
  // is refused rather than silently changed by it.
  if (!https && settings.cgi) return base::error(k_cgi_refusal);

  const std::string_view hostname = address.hostname();
  if (is_local(hostname)) return proxy_choice{};
  const std::string host = base::lowered(host_ascii(hostname));
  const std::string_view port = !address.port().empty() ? address.port() : https ? "443" : "80";
  if (settings.no_proxy.matches(host, port)) return proxy_choice{};

  proxy_choice choice;
  choice.proxy = &*proxy;
  if (proxy->scheme == proxy_scheme::socks5) {
    choice.route = route::socks5;
  } else {
    choice.route = https ? route::tunnel : route::forward;
  }
  return choice;
}

}  // namespace http::proxy
