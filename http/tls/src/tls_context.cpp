#include "http/tls/tls_context.h"

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "src/openssl_errors.h"

namespace http::tls {

namespace {

/// The SSL ex_data index that holds a connection's session_slot; negative
/// when OpenSSL has none to give (sessions are then neither kept nor offered).
int slot_index() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

struct session_free {
  void operator()(SSL_SESSION* s) const noexcept { SSL_SESSION_free(s); }
};
using session_ptr = std::unique_ptr<SSL_SESSION, session_free>;

/// The session in its encoded form; empty when it cannot be encoded.
std::string encode(SSL_SESSION* session) {
  const int n = i2d_SSL_SESSION(session, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  auto* p = reinterpret_cast<unsigned char*>(out.data());
  if (i2d_SSL_SESSION(session, &p) != n) return {};
  return out;
}

session_ptr decode(const std::string& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  return session_ptr(d2i_SSL_SESSION(nullptr, &p, static_cast<long>(bytes.size())));
}

session_cache::clock::time_point expiry_of(const SSL_SESSION* session) {
  return session_cache::clock::from_time_t(static_cast<std::time_t>(SSL_SESSION_get_time(session))) +
         std::chrono::seconds(SSL_SESSION_get_timeout(session));
}

/// Keeps `session` under the slot's key. Errors of encoding stay off the
/// queue: they must not become the reason of a later failure.
bool keep(const session_slot& slot, SSL_SESSION* session) {
  if (SSL_SESSION_is_resumable(session) != 1) return false;
  ERR_set_mark();
  std::string bytes = encode(session);
  ERR_pop_to_mark();
  if (bytes.empty()) return false;
  slot.cache->put(slot.key, std::move(bytes), expiry_of(session));
  return true;
}

/// OpenSSL hands every new session of a client SSL here: at the end of a
/// TLS 1.2 handshake, and for TLS 1.3 with each ticket, read after the
/// handshake. Returns 0: the cache keeps the bytes, not the object.
int on_new_session(SSL* ssl, SSL_SESSION* session) {
  const int index = slot_index();
  auto* slot = index < 0 ? nullptr : static_cast<session_slot*>(SSL_get_ex_data(ssl, index));
  if (slot == nullptr || slot->cache == nullptr || slot->key.empty()) return 0;
  // Only a peer whose certificate passed: a resumption is not checked again.
  if (SSL_get_verify_result(ssl) != X509_V_OK) return 0;
  if (keep(*slot, session)) slot->stored = true;
  return 0;
}

}  // namespace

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
  // Sessions go to our own cache, keyed by destination (offer_session),
  // never to OpenSSL's store, which would key them by nothing we choose.
  SSL_CTX_set_session_cache_mode(raw, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(raw, on_new_session);
  return ctx;
}

void tls_context::offer_session(SSL* ssl, session_slot& slot, std::string key) const {
  const int index = slot_index();
  if (key.empty() || index < 0) return;
  if (SSL_set_ex_data(ssl, index, &slot) != 1) {
    ERR_clear_error();
    return;
  }
  slot.cache = sessions_.get();
  slot.key = std::move(key);
  // Every session taken is either offered or unusable and dropped, so this
  // ends by the number kept for the key.
  while (std::optional<std::string> bytes = sessions_->take(slot.key)) {
    ERR_set_mark();
    session_ptr s = decode(*bytes);
    const bool offered = s && SSL_SESSION_is_resumable(s.get()) == 1 && SSL_set_session(ssl, s.get()) == 1;
    ERR_pop_to_mark();
    if (offered) return;
  }
}

void tls_context::handshake_done(SSL* ssl, const session_slot& slot) const {
  if (slot.key.empty() || slot.cache == nullptr || slot.stored || SSL_session_reused(ssl) != 1) return;
  // A TLS 1.3 ticket was used up; the server sends new ones.
  if (SSL_version(ssl) >= TLS1_3_VERSION) return;
  SSL_SESSION* session = SSL_get_session(ssl);
  if (session == nullptr) return;
  (void)keep(slot, session);
}

}  // namespace http::tls
