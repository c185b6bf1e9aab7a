#pragma once
/// \file
/// Where a connection goes, and the one place that writes a host and port
/// as text: messages, the CONNECT target and the pool's key all come from
/// here, so the brackets of an IPv6 literal and its zone are decided once.

#include <string>
#include <string_view>

namespace http::net {

/// True when `host` (ASCII form, no brackets) is written in brackets beside
/// a port: it holds ':', as an IPv6 literal does.
[[nodiscard]] bool needs_brackets(std::string_view host) noexcept;

/// "host:port" for `host` (ASCII form, no brackets) and `port` (digits),
/// the host in brackets when it `needs_brackets`, an IPv6 zone kept: how
/// messages name a peer as dialed (`dial tcp [fe80::1%eth0]:80: ...`).
/// Allocates the result.
[[nodiscard]] std::string host_port_text(std::string_view host, std::string_view port);

/// Appends `host` the way a peer is told it (a "Host" value, a CONNECT
/// target): as it is, or when `bracket`, in brackets and without an IPv6
/// zone, which names an interface of this machine only. The caller decides
/// `bracket`: by `needs_brackets`, or by how the address wrote the host.
void append_authority_host(std::string& out, std::string_view host, bool bracket);

/// A host and port that connections are made to, and what else tells such
/// connections apart: the scheme spoken on them and the proxy they pass
/// through. Dialing uses the host and port only; the rest is part of the
/// key, so that a kept connection (or TLS session) never serves a request
/// meant to go another way.
class destination {
 public:
  /// `scheme` as the address writes it ("http", "https"), `host` in ASCII
  /// form without brackets (an IPv6 literal may carry its zone), `port`
  /// digits. Allocates the key.
  destination(std::string_view scheme, std::string host, std::string port);

  /// What is resolved and dialed, and the TLS server name.
  [[nodiscard]] const std::string& host() const noexcept { return host_; }
  [[nodiscard]] const std::string& port() const noexcept { return port_; }

  /// `host_port_text` of the host and port.
  [[nodiscard]] std::string text() const { return host_port_text(host_, port_); }

  /// From now on the destination is reached through the proxy whose key
  /// (see `proxy::proxy_address::key`) is `proxy_key`.
  void reach_through(std::string_view proxy_key);

  /// Tells destinations apart: scheme, host, port and proxy. The pool and
  /// the TLS session cache keep connections and sessions by it.
  [[nodiscard]] const std::string& key() const noexcept { return key_; }

 private:
  std::string host_;
  std::string port_;
  std::string key_;
};

}  // namespace http::net
