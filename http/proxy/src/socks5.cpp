#include "http/proxy/socks5.h"

#include <arpa/inet.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "base/stream_errors.h"
#include "http/net/destination.h"
#include "http/proxy/ip_address.h"

namespace http::proxy {
namespace {

// RFC 1928 and RFC 1929 numbers.
constexpr std::uint8_t k_version = 5;
constexpr std::uint8_t k_method_none = 0x00;
constexpr std::uint8_t k_method_password = 0x02;
constexpr std::uint8_t k_method_unacceptable = 0xff;
constexpr std::uint8_t k_password_version = 1;
constexpr std::uint8_t k_command_connect = 1;
constexpr std::uint8_t k_atyp_ipv4 = 1;
constexpr std::uint8_t k_atyp_domain = 3;
constexpr std::uint8_t k_atyp_ipv6 = 4;

std::uint8_t byte_at(std::string_view s, std::size_t i) noexcept { return static_cast<std::uint8_t>(s[i]); }

std::optional<std::uint16_t> port_number(std::string_view digits) noexcept {
  if (digits.empty()) return std::nullopt;
  unsigned long v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned long>(c - '0');
    if (v > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(v);
}

std::string_view reply_reason(std::uint8_t code) noexcept {
  switch (code) {
    case 1:
      return "general socks server failure";
    case 2:
      return "connection not allowed by ruleset";
    case 3:
      return "network unreachable";
    case 4:
      return "host unreachable";
    case 5:
      return "connection refused";
    case 6:
      return "ttl expired";
    case 7:
      return "command not supported";
    case 8:
      return "address type not supported";
    default:
      return {};
  }
}

}  // namespace

base::result<socks5_client> socks5_client::start(const proxy_address& proxy, std::string_view proxy_peer,
                                                  std::string_view hostname, std::string_view port) {
  socks5_client c;
  c.prefix_ = "socks connect tcp ";
  c.prefix_.append(proxy_peer);
  c.prefix_ += "->";
  c.prefix_ += net::host_port_text(hostname, port);
  c.prefix_ += ": ";

  const std::optional<std::uint16_t> port_value = port_number(port);
  if (!port_value) return c.fail("invalid port");

  // The CONNECT request: VER CMD RSV ATYP DST.ADDR DST.PORT.
  c.request_ = {static_cast<char>(k_version), static_cast<char>(k_command_connect), 0};
  if (const std::optional<ip_address> ip = parse_ip(hostname)) {
    if (ip->v4) {
      c.request_ += static_cast<char>(k_atyp_ipv4);
      c.request_.append(reinterpret_cast<const char*>(ip->bytes.data()) + 12, 4);
    } else {
      c.request_ += static_cast<char>(k_atyp_ipv6);
      c.request_.append(reinterpret_cast<const char*>(ip->bytes.data()), 16);
    }
  } else {
    if (hostname.size() > k_socks5_max_host) return c.fail("host name longer than 255 bytes");
    c.request_ += static_cast<char>(k_atyp_domain);
    c.request_ += static_cast<char>(hostname.size());
    c.request_.append(hostname);
  }
  c.request_ += static_cast<char>(*port_value >> 8);
  c.request_ += static_cast<char>(*port_value & 0xff);

  // The greeting: VER NMETHODS METHODS.
  if (proxy.user) {
    if (proxy.user->username.empty() || proxy.user->username.size() > k_socks5_max_credential) {
      return c.fail("user name must be 1 to 255 bytes");
    }
    if (proxy.user->password.size() > k_socks5_max_credential) return c.fail("password longer than 255 bytes");
    c.offered_auth_ = true;
    c.user_ = proxy.user->username;
    c.password_ = proxy.user->password;
    c.output_ = {static_cast<char>(k_version), 2, static_cast<char>(k_method_none),
                 static_cast<char>(k_method_password)};
  } else {
    c.output_ = {static_cast<char>(k_version), 1, static_cast<char>(k_method_none)};
  }
  c.state_ = state::method_selection;
  c.need_ = 2;
  return c;
}

std::string socks5_client::take_output() { return std::exchange(output_, {}); }

base::error socks5_client::fail(std::string_view what) { return fail(base::error(what)); }

base::error socks5_client::fail(base::error reason) {
  state_ = state::failed;
  reason.message.insert(0, prefix_);
  error_ = std::move(reason);
  return error_;
}

base::error socks5_client::fail_number(std::string_view what, unsigned n) {
  std::string text(what);
  text += ' ';
  text += std::to_string(n);
  return fail(text);
}

void socks5_client::queue_auth() {
  // RFC 1929: VER ULEN UNAME PLEN PASSWD.
  output_ += static_cast<char>(k_password_version);
  output_ += static_cast<char>(user_.size());
  output_ += user_;
  output_ += static_cast<char>(password_.size());
  output_ += password_;
}

void socks5_client::queue_request() { output_ += request_; }

void socks5_client::read_bound_address() {
  // `pending_` holds BND.ADDR (with its length byte for a name), BND.PORT.
  const std::string_view p = pending_;
  const std::size_t port_at = p.size() - 2;
  bound_.port = static_cast<std::uint16_t>(byte_at(p, port_at) << 8 | byte_at(p, port_at + 1));
  char text[INET6_ADDRSTRLEN] = {};
  switch (address_type_) {
    case k_atyp_ipv4:
      bound_.type = bound_address::kind::ipv4;
      inet_ntop(AF_INET, p.data(), text, sizeof text);
      bound_.host = text;
      break;
    case k_atyp_ipv6:
      bound_.type = bound_address::kind::ipv6;
      inet_ntop(AF_INET6, p.data(), text, sizeof text);
      bound_.host = text;
      break;
    default:
      bound_.type = bound_address::kind::domain;
      bound_.host.assign(p.substr(1, port_at - 1));
      break;
  }
}

base::result<socks5_client::status> socks5_client::feed(std::string_view in) {
  if (state_ == state::failed) return error_;
  while (true) {
    if (state_ == state::done) {
      tunnel_.append(in);
      return status::done;
    }
    // Gather the bytes the current state needs.
    const std::size_t take = std::min(need_ - pending_.size(), in.size());
    pending_.append(in.substr(0, take));
    in.remove_prefix(take);
    if (pending_.size() < need_) return status::need_more;

    switch (state_) {
      // § method selection: VER METHOD
      case state::method_selection: {
        if (byte_at(pending_, 0) != k_version) return fail_number("unexpected protocol version", byte_at(pending_, 0));
        const std::uint8_t method = byte_at(pending_, 1);
        if (method == k_method_unacceptable) return fail("no acceptable authentication methods");
        if (method == k_method_password && offered_auth_) {
          queue_auth();
          state_ = state::auth_status;
        } else if (method == k_method_none) {
          queue_request();
          state_ = state::reply_head;
          need_ = 4;
        } else {
          return fail_number("unexpected authentication method", method);
        }
        break;
      }
      // § username/password status: VER STATUS
      case state::auth_status: {
        if (byte_at(pending_, 0) != k_password_version) {
          return fail_number("unexpected username/password version", byte_at(pending_, 0));
        }
        if (byte_at(pending_, 1) != 0) return fail("username/password authentication failed");
        queue_request();
        state_ = state::reply_head;
        need_ = 4;
        break;
      }
      // § reply: VER REP RSV ATYP
      case state::reply_head: {
        if (byte_at(pending_, 0) != k_version) return fail_number("unexpected protocol version", byte_at(pending_, 0));
        if (const std::uint8_t rep = byte_at(pending_, 1); rep != 0) {
          const std::string_view reason = reply_reason(rep);
          if (reason.empty()) return fail_number("unknown reply code", rep);
          return fail(reason);
        }
        address_type_ = byte_at(pending_, 3);
        if (address_type_ == k_atyp_ipv4) {
          state_ = state::reply_address;
          need_ = 4 + 2;
        } else if (address_type_ == k_atyp_ipv6) {
          state_ = state::reply_address;
          need_ = 16 + 2;
        } else if (address_type_ == k_atyp_domain) {
          state_ = state::reply_domain_len;
          need_ = 1;
        } else {
          return fail_number("unknown address type", address_type_);
        }
        break;
      }
      // § reply: the length byte of a domain name
      case state::reply_domain_len: {
        state_ = state::reply_address;
        need_ = 1 + byte_at(pending_, 0) + 2;
        continue;  // keep the length byte in `pending_`
      }
      // § reply: BND.ADDR BND.PORT
      case state::reply_address: {
        read_bound_address();
        state_ = state::done;
        break;
      }
      case state::done:
      case state::failed:
        break;
    }
    pending_.clear();
  }
}

base::result<socks5_client::status> socks5_client::feed_eof() {
  if (state_ == state::failed) return error_;
  if (state_ == state::done) return status::done;
  return fail(base::unexpected_eof());
}

}  // namespace http::proxy
