#include "test_certs.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <openssl/ssl.h>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace testsupport {

namespace {

std::mutex seen_mutex;
std::string seen_sni;
std::string seen_alpn;

// Runs the test CA's maker into `dir`; its messages become the reason when
// it fails.
void make_files(const std::string& dir) {
  const std::string log = dir + "/gen-certs.log";
  const std::string command = std::string("bash '") + CRAWLER_GEN_CERTS + "' '" + dir + "' >'" + log + "' 2>&1";
  if (std::system(command.c_str()) == 0) return;
  std::ifstream in(log);
  std::stringstream why;
  why << in.rdbuf();
  throw std::runtime_error("gen-certs.sh failed: " + why.str());
}

// The offered protocol `wanted` ("http/1.1" or "h2"), else none (an h2-only
// server refuses the handshake then); the offer is recorded either way.
int select_alpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned inlen,
                void* h2_only) {
  {
    std::lock_guard lock(seen_mutex);
    seen_alpn.assign(reinterpret_cast<const char*>(in), inlen);
  }
  const std::string_view wanted = h2_only ? "h2" : "http/1.1";
  for (unsigned i = 0; i < inlen; i += 1u + in[i]) {
    if (in[i] == wanted.size() && i + 1 + wanted.size() <= inlen &&
        std::string_view(reinterpret_cast<const char*>(in + i + 1), wanted.size()) == wanted) {
      *out = in + i + 1;
      *outlen = static_cast<unsigned char>(wanted.size());
      return SSL_TLSEXT_ERR_OK;
    }
  }
  return h2_only ? SSL_TLSEXT_ERR_ALERT_FATAL : SSL_TLSEXT_ERR_NOACK;
}

// Runs for every ClientHello, so a hello without SNI is seen as such.
int note_sni(SSL* ssl, int*, void*) {
  const unsigned char* ext = nullptr;
  std::size_t len = 0;
  std::string name;
  // server_name extension: list length (2), name type (1), length (2), name.
  if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_server_name, &ext, &len) == 1 && len > 5) {
    std::size_t n = static_cast<std::size_t>(ext[3]) << 8 | ext[4];
    if (5 + n <= len) name.assign(reinterpret_cast<const char*>(ext + 5), n);
  } else {
    name = "(none)";
  }
  std::lock_guard lock(seen_mutex);
  seen_sni = name;
  return SSL_CLIENT_HELLO_SUCCESS;
}

}  // namespace

/// Removes the certificate directory when the test program ends.
struct remove_at_exit {
  std::string dir;
  ~remove_at_exit() {
    if (!dir.empty()) (void)!std::system(("rm -rf '" + dir + "'").c_str());
  }
};

const test_certs& test_certs::make() {
  static remove_at_exit cleanup;
  static const test_certs made = [] {
    char tmpl[] = "/tmp/http_tls_test.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    test_certs c;
    c.dir = tmpl;
    cleanup.dir = c.dir;
    c.ca = c.dir + "/ca.pem";
    make_files(c.dir);
    // Trust exactly the test CA, whatever the environment said before.
    ::setenv("SSL_CERT_FILE", c.ca.c_str(), 1);
    ::setenv("SSL_CERT_DIR", (c.dir + "/no-such-dir").c_str(), 1);
    return c;
  }();
  return made;
}

SSL_CTX* server_context(const std::string& name, server_alpn alpn) {
  const test_certs& c = test_certs::make();
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate_chain_file(ctx, (c.dir + "/" + name + "-chain.pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, (c.dir + "/" + name + ".key").c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("cannot load " + name);
  }
  static int h2_only_marker = 0;
  SSL_CTX_set_alpn_select_cb(ctx, select_alpn, alpn == server_alpn::h2_only ? &h2_only_marker : nullptr);
  SSL_CTX_set_client_hello_cb(ctx, note_sni, nullptr);
  return ctx;
}

std::string last_sni() {
  std::lock_guard lock(seen_mutex);
  return seen_sni;
}

std::string last_alpn_offer() {
  std::lock_guard lock(seen_mutex);
  return seen_alpn;
}

}  // namespace testsupport
