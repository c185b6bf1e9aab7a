#include "http/proxy/no_proxy.h"

#include <algorithm>
#include <optional>

#include "base/ascii.h"
#include "http/proxy/host_ascii.h"

namespace http::proxy {
namespace {

bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view s) noexcept {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool all_digits(std::string_view s) noexcept {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return !s.empty();
}

// A decimal port without its leading zeros ("080" and "80" are one port);
// other text as it is, which equals no port of digits.
std::string_view normalized_port(std::string_view port) noexcept {
  if (!all_digits(port)) return port;
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  return port;
}

struct host_and_port {
  std::string_view host;
  std::string_view port;  ///< empty: any port
};

// "[v6]", "[v6]:port", "host:port" (one ":"), else the whole entry as host:
// an entry with several ":" and no brackets is an IPv6 address or a name.
host_and_port split_entry(std::string_view entry) noexcept {
  if (!entry.empty() && entry.front() == '[') {
    const std::size_t close = entry.find(']');
    if (close != std::string_view::npos) {
      const std::string_view after = entry.substr(close + 1);
      if (after.empty()) return {entry.substr(1, close - 1), {}};
      if (after.front() == ':') return {entry.substr(1, close - 1), after.substr(1)};
    }
    return {entry, {}};
  }
  const std::size_t colon = entry.find(':');
  if (colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
    return {entry.substr(0, colon), entry.substr(colon + 1)};
  }
  return {entry, {}};
}

bool port_matches(std::string_view rule, std::string_view port) noexcept {
  return rule.empty() || rule == normalized_port(port);
}

bool ends_with(std::string_view s, std::string_view suffix) noexcept {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

no_proxy_list no_proxy_list::parse(std::string_view text) {
  no_proxy_list list;
  for (std::size_t begin = 0; begin <= text.size();) {
    const std::size_t comma = std::min(text.find(',', begin), text.size());
    std::string entry = base::lowered(trimmed(text.substr(begin, comma - begin)));
    begin = comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") {
      // Nothing else can widen the match: the other entries do not matter.
      list.all_ = true;
      list.networks_.clear();
      list.addresses_.clear();
      list.domains_.clear();
      return list;
    }
    if (const std::optional<ip_network> net = parse_cidr(entry)) {
      list.networks_.push_back(*net);
      continue;
    }
    const host_and_port parts = split_entry(entry);
    if (parts.host.empty()) continue;  // ":80", "[]:80": no host to match
    if (const std::optional<ip_address> ip = parse_ip(parts.host)) {
      list.addresses_.push_back({*ip, std::string(normalized_port(parts.port))});
      continue;
    }
    // A domain: a leading "*." shortened to "."; then its IDNA ASCII form,
    // kept as written when conversion fails. The leading "." stays outside
    // the conversion, which refuses an empty label.
    std::string_view name = parts.host;
    if (name.starts_with("*.")) name.remove_prefix(1);
    domain d;
    d.also_exact = name.front() != '.';
    if (!d.also_exact) name.remove_prefix(1);
    d.suffix = ".";
    d.suffix += host_ascii(name);
    d.port = std::string(normalized_port(parts.port));
    list.domains_.push_back(std::move(d));
  }
  return list;
}

bool no_proxy_list::matches(std::string_view host, std::string_view port) const noexcept {
  if (all_) return true;
  if (const std::optional<ip_address> ip = parse_ip(host)) {
    for (const ip_network& net : networks_) {
      if (net.contains(*ip)) return true;
    }
    for (const address& a : addresses_) {
      if (a.ip == *ip && port_matches(a.port, port)) return true;
    }
  }
  for (const domain& d : domains_) {
    const bool name_matches =
        ends_with(host, d.suffix) || (d.also_exact && std::string_view(d.suffix).substr(1) == host);
    if (name_matches && port_matches(d.port, port)) return true;
  }
  return false;
}

}  // namespace http::proxy
