#include "test_certs.h"

#include <cstdlib>
#include <mutex>
#include <openssl/ssl.h>
#include <stdexcept>

namespace testsupport {

namespace {

std::mutex seen_mutex;
std::string seen_sni;
std::string seen_alpn;

void run(const std::string& command) {
  // The group keeps a redirection inside `command` in force.
  if (std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

void leaf(const std::string& dir, const std::string& name, const std::string& cn, const std::string& san) {
  const std::string p = dir + "/" + name;
  run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + p + ".key");
  run("openssl req -new -key " + p + ".key -subj /CN=" + cn + " -out " + p + ".csr");
  run("printf '%s\\n' basicConstraints=critical,CA:FALSE keyUsage=critical,digitalSignature "
      "extendedKeyUsage=serverAuth subjectAltName=" + san + " > " + p + ".ext");
  run("openssl x509 -req -in " + p + ".csr -CA " + dir + "/ca.pem -CAkey " + dir + "/ca.key -CAcreateserial -days 2 "
      "-sha256 -extfile " + p + ".ext -out " + p + ".pem");
  run("cat " + p + ".pem " + dir + "/ca.pem > " + p + "-chain.pem");
}

int select_alpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned inlen, void*) {
  {
    std::lock_guard lock(seen_mutex);
    seen_alpn.assign(reinterpret_cast<const char*>(in), inlen);
  }
  // Select http/1.1 when offered.
  for (unsigned i = 0; i < inlen; i += 1u + in[i]) {
    if (in[i] == 8 && i + 9 <= inlen && std::string_view(reinterpret_cast<const char*>(in + i + 1), 8) == "http/1.1") {
      *out = in + i + 1;
      *outlen = 8;
      return SSL_TLSEXT_ERR_OK;
    }
  }
  return SSL_TLSEXT_ERR_NOACK;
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
    if (!dir.empty()) (void)std::system(("rm -rf '" + dir + "'").c_str());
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
    run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + c.dir + "/ca.key");
    run("openssl req -x509 -new -key " + c.dir + "/ca.key -sha256 -days 2 -subj /CN=Test-CA -out " + c.ca +
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    leaf(c.dir, "server", "localhost", "DNS:localhost,IP:127.0.0.1,IP:::1");
    leaf(c.dir, "other", "other.test", "DNS:other.test");
    leaf(c.dir, "idn", "xn--bcher-kva.test", "DNS:xn--bcher-kva.test");
    run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + c.dir + "/selfsigned.key");
    run("openssl req -x509 -new -key " + c.dir + "/selfsigned.key -sha256 -days 2 -subj /CN=localhost -out " + c.dir +
        "/selfsigned.pem -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -addext basicConstraints=critical,CA:FALSE");
    run("cp " + c.dir + "/selfsigned.pem " + c.dir + "/selfsigned-chain.pem");
    // Trust exactly the test CA, whatever the environment said before.
    ::setenv("SSL_CERT_FILE", c.ca.c_str(), 1);
    ::setenv("SSL_CERT_DIR", (c.dir + "/no-such-dir").c_str(), 1);
    return c;
  }();
  return made;
}

SSL_CTX* server_context(const std::string& name) {
  const test_certs& c = test_certs::make();
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate_chain_file(ctx, (c.dir + "/" + name + "-chain.pem").c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, (c.dir + "/" + name + ".key").c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("cannot load " + name);
  }
  SSL_CTX_set_alpn_select_cb(ctx, select_alpn, nullptr);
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
