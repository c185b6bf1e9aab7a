/*
 * Writes a host and port as text, and builds the key that tells one destination from another by
 * scheme, host, port and, once `reach_through` has run, proxy.
 */
#include "http/net/destination.h"

#include <utility>

namespace http::net {

bool needs_brackets(std::string_view host) noexcept { return host.find(':') != std::string_view::npos; }

std::string host_port_text(std::string_view host, std::string_view port) {
  const bool bracket = needs_brackets(host);
  std::string text;
  text.reserve(host.size() + port.size() + 3);
  if (bracket) text += '[';
  text.append(host);
  if (bracket) text += ']';
  text += ':';
  text.append(port);
  return text;
}

void append_authority_host(std::string& out, std::string_view host, bool bracket) {
  if (!bracket) {
    out.append(host);
    return;
  }
  out += '[';
  // A zone names an interface of this machine, so the peer is not told it: "fe80::1%eth0" becomes
  // "[fe80::1]". Without a '%', find returns npos and the whole host is kept.
  out.append(host.substr(0, host.find('%')));
  out += ']';
}

destination::destination(std::string_view scheme, std::string host, std::string port)
    : host_(std::move(host)), port_(std::move(port)) {
  // Built from the members, since `host` and `port` have been moved from by now.
  key_.reserve(scheme.size() + 3 + host_.size() + 1 + port_.size());
  key_.append(scheme);
  key_ += "://";
  key_ += host_;
  key_ += '|';  // the host may hold ':' (IPv6); keep the port apart
  key_ += port_;
}

void destination::reach_through(std::string_view proxy_key) {
  key_ += "|via|";
  key_.append(proxy_key);
}

}  // namespace http::net
