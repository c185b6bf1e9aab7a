#include "src/openssl_errors.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <string>

#include "base/errno_text.h"
#include "http/net/socket.h"

namespace http::tls {

namespace {

/// The reason of the most recent error on OpenSSL's queue, or empty. The
/// queue is emptied, so no stale entry leaks into a later failure.
std::string queued_reason() {
  unsigned long code = 0;
  unsigned long last = 0;
  while ((code = ERR_get_error()) != 0) last = code;
  if (last == 0) return {};
  const char* reason = ERR_reason_error_string(last);
  return reason != nullptr ? std::string(reason) : "error " + std::to_string(ERR_GET_REASON(last));
}

}  // namespace

base::error setup_failure(std::string_view what) {
  std::string reason = queued_reason();
  std::string text = "tls: " + std::string(what);
  if (!reason.empty()) text += ": " + reason;
  return base::error(std::move(text));
}

base::error handshake_failure(int ssl_error, int saved_errno, long verify_result, std::string_view first_bytes) {
  // A plain HTTP server answers our ClientHello with a status line; its
  // first five bytes then stand where a TLS record header should be.
  if (first_bytes == "HTTP/") {
    ERR_clear_error();
    return base::error("http: server gave HTTP response to HTTPS client");
  }
  if (verify_result != X509_V_OK) {
    ERR_clear_error();
    return base::error("tls: certificate verify failed: " +
                       net::lower_initial(X509_verify_cert_error_string(verify_result)));
  }
  std::string reason = queued_reason();
  if (!reason.empty()) return base::error("tls: " + reason);
  if (ssl_error == SSL_ERROR_SYSCALL && saved_errno != 0) {
    return base::errno_error("tls: handshake", saved_errno);
  }
  return base::error("tls: connection closed during handshake");
}

base::error handshake_timeout() {
  ERR_clear_error();
  base::error e("tls: handshake timed out");
  e.cause = base::error_cause::timed_out;
  return e;
}

base::error io_failure(std::string_view op, std::string_view peer, int ssl_error, int saved_errno) {
  std::string what = std::string(op) + " tls " + std::string(peer);
  std::string reason = queued_reason();
  if (!reason.empty()) return base::error(what + ": " + reason);
  if (ssl_error == SSL_ERROR_SYSCALL && saved_errno != 0) return base::errno_error(std::move(what), saved_errno);
  return base::error(what + ": connection closed");
}

}  // namespace http::tls
