#pragma once
/// \file
/// The test CA and its leaves (tests/peers/gen-certs.sh), made once per test
/// process in a fresh temporary directory, and TLS server contexts from them.
/// The process then trusts only that CA (SSL_CERT_FILE and SSL_CERT_DIR are
/// set before any client makes its TLS context).

#include <string>

using SSL_CTX = struct ssl_ctx_st;

namespace testsupport {

struct test_certs {
  std::string dir;
  std::string ca;  ///< ca.pem
  /// Builds the files and points the trust store at the CA; call once,
  /// before any TLS client exists. Throws std::runtime_error when the
  /// script fails.
  static const test_certs& make();
};

/// The protocol a test server's ALPN selection picks.
enum class server_alpn {
  http11,   ///< http/1.1 when offered, else no ALPN answer
  h2_only,  ///< h2, and a failed handshake when it is not offered
};

/// A server context for `name`: "server" (localhost, 127.0.0.1, ::1, signed
/// by the CA), "other" (other.test only, signed by the CA), "idn"
/// (xn--bcher-kva.test, signed by the CA), "crawl" (crawl.test and
/// *.crawl.test, signed by the CA), "partial" (only the partial wildcard
/// f*.partial.test, signed by the CA) or "selfsigned".
/// Records the SNI name ("(none)" without one) and the ALPN offer (wire
/// form) of the last handshake. The caller frees the context.
SSL_CTX* server_context(const std::string& name, server_alpn alpn = server_alpn::http11);
std::string last_sni();
std::string last_alpn_offer();

}  // namespace testsupport
