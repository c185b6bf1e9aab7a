#include "tls/tls_context.h"

#include <openssl/ssl.h>

#include "tls/openssl_errors.h"

namespace http::tls {

void tls_context::ctx_free::operator()(SSL_CTX* ctx) const noexcept { SSL_CTX_free(ctx); }

base::result<tls_context> tls_context::create() {
  SSL_CTX* raw = SSL_CTX_new(TLS_client_method());
  if (raw == nullptr) return setup_failure("cannot create context");
  tls_context ctx(raw);
  if (SSL_CTX_set_min_proto_version(raw, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(raw, TLS1_3_VERSION) != 1) {
    return setup_failure("cannot set protocol versions");
  }
  if (SSL_CTX_set_default_verify_paths(raw) != 1) return setup_failure("cannot load the trust store");
  SSL_CTX_set_verify(raw, SSL_VERIFY_PEER, nullptr);
  // A peer that closes the TCP connection without close_notify ends the
  // stream; the HTTP framing above decides whether the answer was complete.
  SSL_CTX_set_options(raw, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_mode(raw, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  return ctx;
}

}  // namespace http::tls
