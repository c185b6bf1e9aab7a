#pragma once
/// \file
/// The client's TLS settings, made once and shared by every connection.

#include <memory>

#include "base/result.h"

using SSL_CTX = struct ssl_ctx_st;

namespace http::tls {

/// Owns an SSL_CTX set up for the crawler: TLS 1.2 and 1.3 only, the peer's
/// chain checked against the default trust store (SSL_CERT_FILE and
/// SSL_CERT_DIR are read here, once), and no renegotiation surprises.
class tls_context {
 public:
  /// Fails only when OpenSSL cannot make or configure the context.
  [[nodiscard]] static base::result<tls_context> create();

  [[nodiscard]] SSL_CTX* get() const noexcept { return ctx_.get(); }

 private:
  struct ctx_free {
    void operator()(SSL_CTX* ctx) const noexcept;
  };
  explicit tls_context(SSL_CTX* ctx) noexcept : ctx_(ctx) {}
  std::unique_ptr<SSL_CTX, ctx_free> ctx_;
};

}  // namespace http::tls
