#pragma once
/// \file
/// Real servers on loopback for the client's tests, each with its config
/// made in a temporary folder, on ports chosen at run time, stopped by PID.
/// Each `start` returns an empty string on success, else why it failed: a
/// missing program is reported as such (the tests fail, never skip, since
/// scripts/setup installs every peer).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "peer_process.h"

namespace peers {

/// The test CA and leaves made by gen-certs.sh: ca.pem, server-chain.pem
/// (localhost, 127.0.0.1, ::1), crawl-chain.pem (crawl.test), selfsigned.pem
/// and expired.pem, each with its .key.
class test_ca {
 public:
  /// Makes the files in `dir`.
  [[nodiscard]] std::string make(const std::string& dir);
  /// Makes this process trust the test CA and nothing else: SSL_CERT_FILE
  /// names ca.pem and SSL_CERT_DIR a folder that does not exist. Call before
  /// any client makes its TLS context.
  void trust_only_this() const;
  [[nodiscard]] const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

/// nginx with three listeners on 127.0.0.1 (and ::1 when loopback has it):
/// plain HTTP/1.1 with keep-alive, TLS offering h2 and http/1.1, and TLS
/// offering http/1.1 only. Pages: /index.html (links, gzip when asked),
/// /r/301 -> /r/302 -> /r/307 -> /index.html, a 404 page, /headers (an echo
/// of the request's fields). Files in `www()` and extra locations in
/// `dir()/extra*.conf` may be added before `start`.
class nginx_peer {
 public:
  nginx_peer(const std::string& dir, const test_ca& ca) : dir_(dir), ca_(ca) {}
  [[nodiscard]] std::string start();
  void stop() { proc_.stop(); }

  [[nodiscard]] std::uint16_t http_port() const { return http_; }
  [[nodiscard]] std::uint16_t h2_port() const { return h2_; }
  [[nodiscard]] std::uint16_t h1_tls_port() const { return h1_tls_; }
  [[nodiscard]] std::string dir() const { return dir_; }

  struct logged_request {
    std::string connection;  ///< nginx's serial number of the connection
    std::string port;        ///< the listener it came in on
    std::string protocol;    ///< "HTTP/1.1", "HTTP/2.0"
    std::string request;     ///< the request line
    std::string status;
    std::string user_agent;
  };
  /// Every request logged so far, in order. nginx writes a line only after
  /// it has sent the answer, so a client may have read it all before the
  /// line is there: this waits (at most 5 s) until `at_least` lines are.
  [[nodiscard]] std::vector<logged_request> requests(std::size_t at_least = 0) const;
  /// Distinct connections that carried the requests logged on `port`, once
  /// `at_least` requests are logged.
  [[nodiscard]] std::size_t connections_on(std::uint16_t port, std::size_t at_least = 0) const;

 private:
  std::string dir_;
  const test_ca& ca_;
  std::uint16_t http_ = 0, h2_ = 0, h1_tls_ = 0;
  peer_process proc_;
};

/// nghttpd: HTTP/2 only over TLS on 127.0.0.1, serving the files of
/// `docroot`; with `verbose` it logs every frame, which `log()` returns.
class nghttpd_peer {
 public:
  nghttpd_peer(const std::string& dir, const test_ca& ca) : dir_(dir), ca_(ca) {}
  [[nodiscard]] std::string start(const std::string& docroot, const std::vector<std::string>& options = {});
  void stop() { proc_.stop(); }
  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::string log() const { return proc_.log(); }

 private:
  std::string dir_;
  const test_ca& ca_;
  std::uint16_t port_ = 0;
  peer_process proc_;
};

/// `openssl s_server` with one of the CA's certificates (e.g. "selfsigned",
/// "expired"), answering GET with a status page.
class openssl_server {
 public:
  openssl_server(const std::string& dir, const test_ca& ca) : dir_(dir), ca_(ca) {}
  [[nodiscard]] std::string start(const std::string& cert_name);
  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  std::string dir_;
  const test_ca& ca_;
  std::uint16_t port_ = 0;
  peer_process proc_;
};

/// A proxy on 127.0.0.1 that resolves the names a test gives it: it runs
/// with a hosts file of its own seen as /etc/hosts (with-hosts.sh), so an
/// address such as http://crawl.test:PORT/ reaches a server on loopback
/// through it, while the client never resolves that name itself.
class proxy_peer {
 public:
  enum class kind {
    tinyproxy,   ///< HTTP proxy: absolute form and CONNECT, Basic auth
    squid,       ///< HTTP proxy, and with `tls` also an HTTPS proxy, Basic auth
    microsocks,  ///< SOCKS5, with or without username/password
    danted,      ///< SOCKS5 without auth
  };
  struct settings {
    std::string hosts = "127.0.0.1 localhost\n";  ///< the proxy's /etc/hosts
    std::string user = "";                      ///< credentials it demands; empty for none
    std::string password = "";
    bool tls = false;  ///< squid only: an HTTPS proxy port with the CA's localhost leaf
  };
  /// `ca` must outlive the peer when `tls` is asked for.
  proxy_peer(kind k, const std::string& dir, const test_ca* ca = nullptr) : kind_(k), dir_(dir), ca_(ca) {}
  [[nodiscard]] std::string start(const settings& s);
  void stop() { proc_.stop(); }

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::uint16_t tls_port() const { return tls_port_; }
  /// "http://127.0.0.1:PORT" (or socks5://, or https:// on the TLS port),
  /// with `userinfo` and "@" when it is not empty.
  [[nodiscard]] std::string address(const std::string& userinfo = "", bool over_tls = false) const;
  /// The proxy's own log files and output, for failure messages.
  [[nodiscard]] std::string log() const;

 private:
  kind kind_;
  std::string dir_;
  const test_ca* ca_;
  std::uint16_t port_ = 0, tls_port_ = 0;
  peer_process proc_;
};

}  // namespace peers
