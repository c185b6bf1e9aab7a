#pragma once
/// \file
/// The client's TLS settings, made once and shared by every connection.

#include <memory>
#include <string>

#include "base/result.h"
#include "http/tls/session_cache.h"

using SSL_CTX = struct ssl_ctx_st;
using SSL = struct ssl_st;

namespace http::tls {

/// What one connection's SSL tells the context's session callbacks: where
/// the sessions the server hands out on it are kept.
struct session_slot {
  session_cache* cache = nullptr;
  std::string key;      ///< empty: the connection keeps no session
  bool stored = false;  ///< a session from this connection was kept
};

/// Owns an SSL_CTX set up for the crawler: TLS 1.2 and 1.3 only, the peer's
/// chain checked against the default trust store (SSL_CERT_FILE and
/// SSL_CERT_DIR are read here, once), and no renegotiation surprises.
/// Sessions are resumed per destination, from a cache that lives with the
/// context and is never written to disk; no early data is ever sent.
class tls_context {
 public:
  /// Fails only when OpenSSL cannot make or configure the context.
  [[nodiscard]] static base::result<tls_context> create();

  [[nodiscard]] SSL_CTX* get() const noexcept { return ctx_.get(); }

  /// Sessions resume per `key`: before the handshake, offers on `ssl` the
  /// newest usable session kept for `key` (taken out: a TLS 1.3 ticket is
  /// good for one use), and makes the sessions the server hands out on
  /// `ssl` go to `key`. The key must name the destination and the host name
  /// the certificate is checked for: a resumed session is not checked
  /// again, so it stands on the check of the handshake that made it.
  /// `slot` must outlive `ssl`. An empty key offers and keeps nothing.
  void offer_session(SSL* ssl, session_slot& slot, std::string key) const;

  /// After a handshake that succeeded: a resumed TLS 1.2 session goes back
  /// to the cache, since its ID or ticket stays valid, unless the server
  /// replaced it with a new one.
  void handshake_done(SSL* ssl, const session_slot& slot) const;

  /// The sessions kept so far (of every connection made with this context).
  [[nodiscard]] const session_cache& sessions() const noexcept { return *sessions_; }

 private:
  struct ctx_free {
    void operator()(SSL_CTX* ctx) const noexcept;
  };
  explicit tls_context(SSL_CTX* ctx) noexcept : ctx_(ctx) {}
  std::unique_ptr<SSL_CTX, ctx_free> ctx_;
  // Behind a pointer: SSLs point at it, and the context moves.
  std::unique_ptr<session_cache> sessions_ = std::make_unique<session_cache>();
};

}  // namespace http::tls
