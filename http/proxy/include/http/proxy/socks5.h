#pragma once
/// \file
/// The client side of SOCKS version 5 (RFC 1928) with username/password
/// authentication (RFC 1929), for route::socks5: a state machine fed with
/// the proxy's bytes that hands out the bytes to send. No I/O.
///
/// Use: `start`, send `take_output()`; then until `done()`: read from the
/// proxy, `feed` the bytes, send `take_output()` (it may be empty). Once
/// done, `tunnel_bytes()` are the first bytes from the address, and the
/// connection carries requests as a direct one would.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "http/proxy/settings.h"

namespace http::proxy {

/// The longest host name a CONNECT request can carry: its length is one
/// byte (RFC 1928 section 5).
inline constexpr std::size_t k_socks5_max_host = 255;
/// The longest user name and password: each length is one byte (RFC 1929).
inline constexpr std::size_t k_socks5_max_credential = 255;

class socks5_client {
 public:
  enum class status {
    need_more,  ///< feed more of the proxy's bytes (and send `take_output()`)
    done,       ///< the proxy connected us; see `tunnel_bytes`, `bound`
  };

  /// The address the proxy reports as its side of the connection.
  struct bound_address {
    enum class kind { ipv4, ipv6, domain } type = kind::ipv4;
    std::string host;  ///< dotted quad, IPv6 text, or the name as sent
    std::uint16_t port = 0;
  };

  /// Prepares the exchange with the proxy `proxy` (already dialed; its
  /// "host:port" as dialed is `proxy_peer`, for messages) for a connection
  /// to `hostname` (ASCII form, no brackets; an IP address is sent as one,
  /// IPv4 or IPv6, anything else as a domain name for the proxy to
  /// resolve) on `port` (decimal digits). The greeting offers "no
  /// authentication", and also "username/password" when the proxy address
  /// has user information. Nothing is to be sent when this fails.
  /// Errors, each "socks connect tcp <proxy_peer>-><host:port>: " and:
  ///   "host name longer than 255 bytes", "invalid port",
  ///   "user name must be 1 to 255 bytes", "password longer than 255 bytes".
  [[nodiscard]] static base::result<socks5_client> start(const proxy_address& proxy, std::string_view proxy_peer,
                                                         std::string_view hostname, std::string_view port);

  /// Moves out the bytes to send now (empty when there are none).
  [[nodiscard]] std::string take_output();

  /// Takes all of `in`. Errors (after which the client only repeats the
  /// same error), each with the prefix above:
  ///   "unexpected protocol version <n>", "no acceptable authentication
  ///   methods", "unexpected authentication method <n>",
  ///   "unexpected username/password version <n>", "username/password
  ///   authentication failed", "unknown address type <n>", and for a reply
  ///   code: "general socks server failure", "connection not allowed by
  ///   ruleset", "network unreachable", "host unreachable", "connection
  ///   refused", "ttl expired", "command not supported", "address type not
  ///   supported", "unknown reply code <n>".
  /// After an error nothing more is to be sent: the connection is given up.
  /// Once done, further input is appended to the tunnel bytes.
  [[nodiscard]] base::result<status> feed(std::string_view in);

  /// The proxy closed the connection: "... unexpected EOF" unless done.
  [[nodiscard]] base::result<status> feed_eof();

  [[nodiscard]] bool done() const noexcept { return state_ == state::done; }
  /// Valid once done.
  [[nodiscard]] const bound_address& bound() const noexcept { return bound_; }
  /// Bytes after the proxy's reply: the address's first bytes. Valid once
  /// done, until the next call on the client.
  [[nodiscard]] std::string_view tunnel_bytes() const noexcept { return tunnel_; }

 private:
  enum class state {
    method_selection,  ///< waiting for VER METHOD
    auth_status,       ///< waiting for VER STATUS of RFC 1929
    reply_head,        ///< waiting for VER REP RSV ATYP
    reply_domain_len,  ///< ATYP 3: waiting for the name's length byte
    reply_address,     ///< waiting for BND.ADDR and BND.PORT
    done,
    failed,
  };

  socks5_client() = default;
  [[nodiscard]] base::error fail(std::string_view what);
  /// Fails with `reason` after the prefix, keeping its cause.
  [[nodiscard]] base::error fail(base::error reason);
  [[nodiscard]] base::error fail_number(std::string_view what, unsigned n);
  void queue_auth();
  void queue_request();
  void read_bound_address();

  state state_ = state::method_selection;
  std::string prefix_;   ///< "socks connect tcp <proxy>-><target>: "
  std::string request_;  ///< the CONNECT request, queued once authentication is settled
  std::string user_;     ///< empty when only "no authentication" was offered
  std::string password_;
  bool offered_auth_ = false;
  std::string output_;
  std::string pending_;  ///< bytes of the reply part being read
  std::size_t need_ = 2; ///< bytes `pending_` must hold for the current state
  std::uint8_t address_type_ = 0;
  bound_address bound_;
  std::string tunnel_;
  base::error error_;  ///< once failed: the reason every later call repeats
};

}  // namespace http::proxy
