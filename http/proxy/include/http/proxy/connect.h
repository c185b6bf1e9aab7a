#pragma once
/// \file
/// The CONNECT exchange that opens a tunnel to an "https" address through
/// an http or https proxy (route::tunnel): the request head to send, and
/// the reading of the proxy's answer head. Bytes in, bytes out.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "http/proxy/settings.h"

namespace http::proxy {

/// How long the proxy has to answer a CONNECT with its whole head, from
/// the moment the request is sent: a proxy that takes the connection and
/// then stalls (or is still dialing an unreachable origin) must not hold a
/// fetch for ever, while a slow but working origin connect fits easily.
inline constexpr std::chrono::seconds k_connect_answer_timeout{60};

/// The largest CONNECT answer head we hold, status line and fields with
/// their line ends: the same bound as every response head of the client
/// (10 MiB), far above any real proxy's answer, still a cap on the memory a
/// hostile proxy can make us hold.
inline constexpr std::size_t k_max_connect_answer_head = std::size_t{10} * 1024 * 1024;

/// Settings of the tunnel exchange. The client uses the defaults; tests
/// shorten the limit.
struct tunnel_options {
  std::chrono::milliseconds connect_answer_timeout = k_connect_answer_timeout;
};

/// The CONNECT request head for `hostname` (ASCII form, no brackets; an
/// IPv6 address is bracketed here and its zone, which only this machine
/// knows, left out) and `port` (digits, always written):
///   "CONNECT host:port HTTP/1.1", "Host: host:port",
///   "User-Agent: crawler/1.1", "Proxy-Authorization: Basic ..." when the
///   proxy address has user information, and the empty line; each line
///   ended by CR LF. Allocates the result.
[[nodiscard]] std::string connect_request_head(const proxy_address& proxy, std::string_view hostname,
                                               std::string_view port);

/// Reads the proxy's answer to a CONNECT, fed as it arrives.
///
/// The head ends at the first empty line (LF or CR LF line ends). The
/// status line must be "HTTP/<digit>.<digit>", a blank and a three-digit
/// code, optionally followed by a blank and the status text; each field
/// line must have a name (no white space in it) before its ":". Only 200
/// opens the tunnel; the bytes after the head belong to it.
class connect_answer_parser {
 public:
  enum class status {
    need_more,    ///< the head has not ended yet: feed more
    established,  ///< status 200: the tunnel is open; see `tunnel_bytes`
  };

  /// Takes all of `in` (the parser keeps what it needs). Errors, after
  /// which the parser only repeats the same error:
  ///   - the status text after the code for a status other than 200 (for
  ///     "HTTP/1.1 407 Proxy Authentication Required" the reason is "Proxy
  ///     Authentication Required"; an empty text gives an empty reason);
  ///   - "unknown status code" when the status line has no blank after the
  ///     code ("HTTP/1.1 407");
  ///   - "response head too large" when the head passes
  ///     `k_max_connect_answer_head` bytes;
  ///   - "malformed HTTP response: <what>" for a head we cannot read, where
  ///     <what> is "bad status line", "bad status code" or "bad header line".
  /// Once `established`, further input is appended to the tunnel bytes.
  /// Allocates the buffered head.
  [[nodiscard]] base::result<status> feed(std::string_view in);

  /// The input ended. Fails with "unexpected EOF" unless the tunnel is
  /// established (then it succeeds), or with the error already given.
  [[nodiscard]] base::result<status> feed_eof();

  /// The bytes that arrived after the head: the first tunnel bytes, for the
  /// TLS handshake to read before the socket. Valid once `established`,
  /// until the next call on the parser.
  [[nodiscard]] std::string_view tunnel_bytes() const noexcept;

 private:
  [[nodiscard]] base::result<status> read_head(std::string_view head);
  /// Keeps `e` as the reason every later call repeats, and returns it.
  [[nodiscard]] base::error fail(base::error e);

  std::string buf_;
  std::size_t scanned_ = 0;    ///< bytes of `buf_` searched for the head's end
  std::size_t head_size_ = 0;  ///< once established: where the tunnel bytes start
  bool established_ = false;
  std::optional<base::error> failure_;  ///< once failed: the reason
};

}  // namespace http::proxy
