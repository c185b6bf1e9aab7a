#pragma once
/// \file
/// The no-proxy list: the hosts that are reached directly although a proxy
/// is set. Parsed once into a matcher; matching allocates nothing.

#include <string>
#include <string_view>
#include <vector>

#include "http/proxy/ip_address.h"

namespace http::proxy {

/// A parsed no-proxy list (the value of NO_PROXY or no_proxy).
///
/// The text is split at ","; each entry is trimmed of white space and
/// lower-cased (ASCII); empty entries are skipped. Entry kinds:
///   - "*" alone: matches every address;
///   - an IP network in CIDR notation ("10.0.0.0/8", "fd00::/8"): IP hosts
///     inside it, on any port;
///   - an IP address, optionally with ":" and a port, an IPv6 address then
///     in brackets ("10.1.2.3", "10.1.2.3:8080", "::1", "[::1]:8080"): that
///     address (IPv4 and its IPv4-mapped IPv6 form are the same address), on
///     that port when one is given;
///   - anything else: a domain, optionally with ":" and a port. A leading
///     "*." becomes "."; the domain is put in its IDNA ASCII form (kept as
///     written when conversion fails). ".example.com" matches hosts that end
///     in ".example.com"; "example.com" matches "example.com" and hosts that
///     end in ".example.com", never "badexample.com".
/// An entry with an empty host part (":80") is skipped. A port is compared
/// as a number written in decimal ("080" is port 80); a port that is not all
/// digits matches no address.
class no_proxy_list {
 public:
  no_proxy_list() = default;  ///< the empty list: matches nothing

  /// Parses `text` (any bytes; never fails). Allocates the entries.
  [[nodiscard]] static no_proxy_list parse(std::string_view text);

  /// Whether the host `host` on port `port` is reached directly. `host` is
  /// the address's host in ASCII form, lower-cased, without brackets or
  /// port; `port` the address's port digits or the scheme's default. IP
  /// hosts are compared with the IP and network entries first, then with
  /// the domain entries (so "0.0.1" matches 10.0.0.1 as a domain suffix).
  [[nodiscard]] bool matches(std::string_view host, std::string_view port) const noexcept;

  /// True when the list holds "*".
  [[nodiscard]] bool matches_everything() const noexcept { return all_; }

 private:
  struct address {
    ip_address ip;
    std::string port;  ///< normalized digits, or empty for any port
  };
  struct domain {
    std::string suffix;       ///< begins with "."
    bool also_exact = false;  ///< the entry had no leading ".": matches suffix minus its "." too
    std::string port;         ///< normalized digits, or empty for any port
  };

  std::vector<ip_network> networks_;
  std::vector<address> addresses_;
  std::vector<domain> domains_;
  bool all_ = false;
};

}  // namespace http::proxy
