#include "http/proxy/ip_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace http::proxy {
namespace {

// Longest IPv6 text the C parser can take, "ffff:...:255.255.255.255".
constexpr std::size_t k_max_ip_text = 45;

constexpr std::array<std::uint8_t, 12> k_v4_mapped_prefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool is_v4_mapped(const std::array<std::uint8_t, 16>& b) noexcept {
  return std::equal(k_v4_mapped_prefix.begin(), k_v4_mapped_prefix.end(), b.begin());
}

// Keeps the first `bits` bits of `ip`, zeroes the rest.
ip_address masked(ip_address ip, unsigned bits) noexcept {
  for (unsigned i = 0; i < 16; ++i) {
    const unsigned first_bit = i * 8;
    if (bits >= first_bit + 8) continue;
    const unsigned keep = bits > first_bit ? bits - first_bit : 0;
    ip.bytes[i] &= static_cast<std::uint8_t>(0xff00u >> keep);
  }
  return ip;
}

}  // namespace

std::optional<ip_address> parse_ip(std::string_view text) noexcept {
  if (text.empty() || text.size() > k_max_ip_text) return std::nullopt;
  char c_text[k_max_ip_text + 1];
  std::memcpy(c_text, text.data(), text.size());
  c_text[text.size()] = '\0';
  if (std::strlen(c_text) != text.size()) return std::nullopt;  // a NUL inside
  ip_address ip;
  if (text.find(':') == std::string_view::npos) {
    std::uint8_t v4[4];
    if (inet_pton(AF_INET, c_text, v4) != 1) return std::nullopt;
    std::copy(k_v4_mapped_prefix.begin(), k_v4_mapped_prefix.end(), ip.bytes.begin());
    std::copy(v4, v4 + 4, ip.bytes.begin() + 12);
    ip.v4 = true;
    return ip;
  }
  if (inet_pton(AF_INET6, c_text, ip.bytes.data()) != 1) return std::nullopt;
  ip.v4 = is_v4_mapped(ip.bytes);
  return ip;
}

bool is_loopback(const ip_address& ip) noexcept {
  if (ip.v4) return ip.bytes[12] == 127;
  for (std::size_t i = 0; i < 15; ++i) {
    if (ip.bytes[i] != 0) return false;
  }
  return ip.bytes[15] == 1;
}

bool ip_network::contains(const ip_address& ip) const noexcept {
  // The family flag takes part in the comparison: families never mix.
  return masked(ip, bits) == base;
}

std::optional<ip_network> parse_cidr(std::string_view text) noexcept {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::optional<ip_address> ip = parse_ip(text.substr(0, slash));
  if (!ip) return std::nullopt;
  const std::string_view digits = text.substr(slash + 1);
  // At most three digits: 128 is the widest prefix; this also bounds the value.
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  unsigned bits = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    bits = bits * 10 + static_cast<unsigned>(c - '0');
  }
  const bool written_v4 = text.substr(0, slash).find(':') == std::string_view::npos;
  if (bits > (written_v4 ? 32u : 128u)) return std::nullopt;
  if (written_v4) bits += 96;
  ip_network net;
  net.bits = bits;
  net.base = masked(*ip, bits);
  // A mapped IPv6 network narrower than the mapped block spans IPv6
  // addresses too: it is an IPv6 network.
  net.base.v4 = ip->v4 && bits >= 96;
  return net;
}

}  // namespace http::proxy
