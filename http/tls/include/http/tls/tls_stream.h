#pragma once
/// \file
/// A stream over TLS on a connected TCP socket.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "http/net/limits.h"
#include "http/net/socket.h"
#include "http/net/stream.h"
#include "http/tls/tls_context.h"

using SSL = struct ssl_st;
using BIO = struct bio_st;

namespace http::tls {

class tls_stream final : public net::stream {
 public:
  /// Runs the client handshake on `fd` within `k_handshake_timeout`:
  /// `server_name` is the host without port; for an IP literal the
  /// certificate must name that address and no SNI is sent, otherwise SNI is
  /// `server_name` less one trailing dot, and the certificate must name that
  /// (a wildcard only as the whole left-most label). ALPN offers h2, then
  /// http/1.1 (see `alpn()` for the server's choice).
  /// `ctx` must outlive the stream. Once connected, a read or write that
  /// waits longer than `idle_limit` fails with "timed out" (zero: no limit).
  /// Errors: see `handshake_failure`.
  /// With `offer_h2` false only http/1.1 is offered (a proxy hop, which
  /// carries HTTP/1.1 requests and CONNECT).
  /// With a `session_key` (the destination: scheme, host, port and the way
  /// there), a session kept in `ctx` for that key and `server_name` is
  /// offered, and the sessions the server hands out are kept for them; an
  /// empty key resumes nothing and keeps nothing.
  [[nodiscard]] static base::result<std::unique_ptr<tls_stream>> handshake(
      const tls_context& ctx, net::socket_fd fd, std::string peer, std::string_view server_name,
      std::chrono::milliseconds idle_limit = net::k_read_idle_timeout, bool offer_h2 = true,
      std::string_view session_key = {});

  /// The same handshake over `transport` (never null, owned from here): TLS
  /// inside a tunnel whose first bytes came with the proxy's answer, or
  /// inside the TLS connection to an https proxy. Each wait of the
  /// handshake is bounded by `k_handshake_timeout` (not the whole
  /// handshake, as on a socket). Failures of the transport keep its reason
  /// after "tls: handshake: ", or are the reason itself once connected.
  /// `session_key` as for `handshake`.
  [[nodiscard]] static base::result<std::unique_ptr<tls_stream>> handshake_over(
      const tls_context& ctx, std::unique_ptr<net::stream> transport, std::string peer, std::string_view server_name,
      std::chrono::milliseconds idle_limit = net::k_read_idle_timeout, std::string_view session_key = {});
  ~tls_stream() override;

  base::result<std::size_t> read_some(char* buf, std::size_t cap) noexcept override;
  base::result<void> write_all(std::string_view bytes) noexcept override;
  bool idle_unusable() noexcept override;
  const std::string& peer() const noexcept override { return peer_; }
  void set_idle_limit(std::chrono::milliseconds limit) noexcept override;

  /// The protocol the server selected by ALPN; empty when none.
  [[nodiscard]] std::string_view alpn() const noexcept;

 private:
  struct ssl_free {
    void operator()(SSL* ssl) const noexcept;
  };
  tls_stream(net::socket_fd fd, std::string peer, std::chrono::milliseconds idle_limit) noexcept
      : fd_(std::move(fd)), peer_(std::move(peer)), idle_limit_(idle_limit) {}

  /// The SNI, verification and ALPN settings of a new SSL.
  [[nodiscard]] base::result<void> configure(std::string_view server_name, bool offer_h2);
  /// After an SSL read or write that did not complete with `ssl_error`:
  /// waits until the socket is ready as OpenSSL asked, then returns so the
  /// call is made again; otherwise the failure it ended in (`op` is "read"
  /// or "write" in its text), or a time-out at `limit`.
  [[nodiscard]] base::result<void> wait_to_retry(std::string_view op, int ssl_error, int saved_errno,
                                                 net::deadline limit) noexcept;
  /// The transport BIO's callbacks (the BIO's data is the stream).
  static int transport_read(BIO* bio, char* buf, std::size_t cap, std::size_t* got);
  static int transport_write(BIO* bio, const char* buf, std::size_t n, std::size_t* put);

  net::socket_fd fd_;  // declared first: destroyed after the SSL that uses it
  std::unique_ptr<net::stream> transport_;  // instead of `fd_` when over a stream
  std::optional<base::error> transport_error_;  // the transport's last failure
  session_slot session_;  // before the SSL, which points at it
  std::unique_ptr<SSL, ssl_free> ssl_;
  std::string peer_;
  std::string first_bytes_;  // the first bytes the server sent (at most 5)
  std::chrono::milliseconds idle_limit_;
};

/// True when `host` is an IPv4 or IPv6 literal (without brackets).
[[nodiscard]] bool is_ip_literal(std::string_view host);

}  // namespace http::tls
