#pragma once
/// \file
/// IP addresses and networks as the proxy rules compare them. Pure
/// functions of text; no name resolution.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace http::proxy {

/// An IP address in its 16-byte form: an IPv4 address is held as its
/// IPv4-mapped IPv6 form (::ffff:a.b.c.d), so both spellings compare equal.
struct ip_address {
  std::array<std::uint8_t, 16> bytes{};
  bool v4 = false;  ///< an IPv4 address (written either way)

  friend bool operator==(const ip_address&, const ip_address&) = default;
};

/// Reads dotted-quad IPv4 ("10.0.0.1"; no leading zeros, four parts) or
/// IPv6 text without brackets or zone ("::1", "::ffff:10.0.0.1"). Any other
/// text, one holding NUL included, gives none. Allocates nothing beyond a
/// short copy for the C parser.
[[nodiscard]] std::optional<ip_address> parse_ip(std::string_view text) noexcept;

/// 127.0.0.0/8 (in either spelling) or ::1.
[[nodiscard]] bool is_loopback(const ip_address& ip) noexcept;

/// An IP network: the addresses that share `bits` leading bits with `base`
/// over the 16-byte form, of the same family (an IPv6 network never holds
/// IPv4 addresses, nor the other way round).
struct ip_network {
  ip_address base;    ///< masked to `bits`
  unsigned bits = 0;  ///< 96 + the IPv4 prefix for an IPv4 network

  [[nodiscard]] bool contains(const ip_address& ip) const noexcept;
};

/// Reads CIDR notation: an address as `parse_ip` takes it, "/", and a
/// decimal prefix length of at most 32 (IPv4) or 128 (IPv6). An IPv4-mapped
/// IPv6 network with a prefix of at least 96 is the IPv4 network it maps.
[[nodiscard]] std::optional<ip_network> parse_cidr(std::string_view text) noexcept;

}  // namespace http::proxy
