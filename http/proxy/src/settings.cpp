#include "http/proxy/settings.h"

#include "http/proxy/host_ascii.h"

namespace http::proxy {
namespace {

std::optional<proxy_scheme> scheme_of(std::string_view scheme) noexcept {
  if (scheme == "http") return proxy_scheme::http;
  if (scheme == "https") return proxy_scheme::https;
  if (scheme == "socks5") return proxy_scheme::socks5;
  return std::nullopt;
}

std::string_view default_port(proxy_scheme scheme) noexcept {
  switch (scheme) {
    case proxy_scheme::http:
      return "80";
    case proxy_scheme::https:
      return "443";
    case proxy_scheme::socks5:
      return "1080";
  }
  return "80";
}

// The usable proxy of an address whose scheme is one of ours, or none when
// it names no host to dial.
std::optional<proxy_address> address_of(const url::url& u, proxy_scheme scheme) {
  if (u.hostname().empty()) return std::nullopt;
  proxy_address p;
  p.scheme = scheme;
  p.hostname = host_ascii(u.hostname());
  p.port = u.port().empty() ? std::string(default_port(scheme)) : std::string(u.port());
  if (const url::userinfo* user = u.user()) p.user = *user;
  p.key = u.text();
  return p;
}

// The first of the two variables that is set and non-empty.
std::string first_set(const getenv_fn& getenv, std::string_view upper, std::string_view lower) {
  for (std::string_view name : {upper, lower}) {
    std::optional<std::string> v = getenv(name);
    if (v && !v->empty()) return std::move(*v);
  }
  return {};
}

}  // namespace

std::optional<proxy_address> read_proxy_value(std::string_view value) {
  if (value.empty()) return std::nullopt;
  base::result<url::url> first = url::split(value);
  if (first) {
    if (const std::optional<proxy_scheme> scheme = scheme_of(first->scheme())) return address_of(*first, *scheme);
  }
  // Another scheme ("proxy:3128" reads as scheme "proxy"), or no address at
  // all ("10.0.0.1:3128"): the value is meant as host and port.
  std::string with_scheme = "http://";
  with_scheme += value;
  base::result<url::url> second = url::split(with_scheme);
  if (!second) return std::nullopt;
  return address_of(*second, proxy_scheme::http);
}

proxy_settings read_proxy_settings(const getenv_fn& getenv) {
  proxy_settings s;
  s.http_proxy = read_proxy_value(first_set(getenv, "HTTP_PROXY", "http_proxy"));
  s.https_proxy = read_proxy_value(first_set(getenv, "HTTPS_PROXY", "https_proxy"));
  s.no_proxy = no_proxy_list::parse(first_set(getenv, "NO_PROXY", "no_proxy"));
  const std::optional<std::string> method = getenv("REQUEST_METHOD");
  s.cgi = method && !method->empty();
  return s;
}

}  // namespace http::proxy
