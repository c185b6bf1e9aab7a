// TLS session resumption against a real nginx that closes every connection
// after one request: the server's own log says, per request, whether the
// connection resumed a session. One nginx serves a port per way of handing
// out sessions (a session cache, tickets, both, neither; TLS 1.2 and 1.3).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/client.h"
#include "http/tests/support/client_env.h"
#include "http/tests/support/peer_fixture.h"

namespace {

using http_test::fetch_text;
using http_test::PeerTest;
using http_test::with_env;
using peers::proxy_peer;

/// What a port does with a request.
enum class role {
  answer,   ///< TLS, answers "ok"
  forward,  ///< TLS, an HTTPS proxy: passes absolute-form requests to the "plain" port
  plain,    ///< no TLS, answers "ok": the origin behind the proxy
};

/// How one nginx port hands out sessions.
struct way {
  const char* name;
  const char* protocol;  ///< the only version the port speaks, as nginx logs it
  bool cache;            ///< a shared session cache (session IDs; stateful TLS 1.3 tickets)
  bool tickets;          ///< session tickets (stateless)
  bool h2;               ///< ALPN offers h2 as well as http/1.1
  const char* cert = "server";      ///< the CA's leaf the port serves
  const char* name_served = "localhost";
  role does = role::answer;
  bool early_data = false;  ///< the server accepts early data on resumption
};

const way k_ways[] = {
    {"tls13_cache_tickets", "TLSv1.3", true, true, true},
    {"tls13_early_data", "TLSv1.3", true, true, true, "server", "localhost", role::answer, true},
    {"tls13_cache", "TLSv1.3", true, false, true},
    {"tls13_tickets_h1", "TLSv1.3", false, true, false},
    {"tls12_cache_tickets", "TLSv1.2", true, true, true},
    {"tls12_cache_h1", "TLSv1.2", true, false, false},
    {"tls12_tickets", "TLSv1.2", false, true, true},
    {"tls13_none", "TLSv1.3", false, false, true},
    {"tls12_none", "TLSv1.2", false, false, false},
    {"crawl_tls13", "TLSv1.3", true, true, true, "crawl", "crawl.test"},
    {"crawl_tls12", "TLSv1.2", true, true, true, "crawl", "crawl.test"},
    {"proxy_tls13", "TLSv1.3", true, true, false, "server", "localhost", role::forward},
    {"proxy_tls12", "TLSv1.2", true, true, false, "server", "localhost", role::forward},
    {"plain", "", false, false, false, "", "_", role::plain},
};
constexpr std::size_t k_way_count = sizeof k_ways / sizeof k_ways[0];

/// One line of the log: what nginx knew of a request's connection.
struct logged {
  std::string port;
  std::string connection;  ///< nginx's serial number of the connection
  std::string protocol;    ///< TLSv1.2 / TLSv1.3
  std::string reused;      ///< "r" resumed, "." full handshake
  std::string sni;         ///< quoted; "\"-\"" without SNI
  std::string http;        ///< HTTP/1.1 or HTTP/2.0
  std::string status;
  std::string early;  ///< "1" when the request came as early data, else "-"
};

/// nginx with one TLS port per way, `keepalive_requests 1`, every answer "ok".
class session_nginx {
 public:
  session_nginx(std::string dir, const peers::test_ca& ca) : dir_(std::move(dir)), ca_(ca) {}

  /// Starts on new ports, or on the ports of the last start (a server that
  /// lost every session it handed out: new ticket keys, an empty cache).
  [[nodiscard]] std::string start(bool same_ports = false) {
    const std::string nginx = peers::find_program("nginx");
    if (nginx.empty()) return "nginx is not installed (Debian package nginx): run scripts/setup";
    std::filesystem::create_directories(dir_ + "/tmp");
    std::string why;
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!same_ports || ports_.empty()) ports_ = peers::free_ports(static_cast<int>(k_way_count));
      write_config();
      proc_ = peers::peer_process({nginx, "-p", dir_, "-c", dir_ + "/nginx.conf"}, {}, dir_ + "/output.log");
      bool up = true;
      for (std::uint16_t p : ports_) up = up && proc_.wait_listening(p);
      if (up) return {};
      why = "nginx did not start: " + proc_.log() + peers::read_text(dir_ + "/error.log");
      proc_.stop();
      if (same_ports) break;
    }
    return why;
  }
  void stop() { proc_.stop(); }

  [[nodiscard]] std::uint16_t port(const char* way_name) const {
    for (std::size_t i = 0; i < k_way_count; ++i) {
      if (std::string(k_ways[i].name) == way_name) return ports_[i];
    }
    return 0;
  }

  /// The lines logged for `port`, once there are `at_least` (nginx writes a
  /// line after its answer: waits at most 5 s).
  [[nodiscard]] std::vector<logged> requests_on(std::uint16_t port, std::size_t at_least) const {
    std::vector<logged> out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      out.clear();
      std::stringstream lines(peers::read_text(dir_ + "/access.log"));
      std::string line;
      while (std::getline(lines, line)) {
        std::stringstream words(line);
        logged l;
        words >> l.port >> l.connection >> l.protocol >> l.reused >> l.sni >> l.http >> l.status >> l.early;
        if (l.port == std::to_string(port)) out.push_back(std::move(l));
      }
      if (out.size() >= at_least || std::chrono::steady_clock::now() >= until) return out;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  void write_config() const {
    std::ofstream conf(dir_ + "/nginx.conf", std::ios::trunc);
    const std::string& d = dir_;
    const std::string& c = ca_.dir();
    conf << "daemon off;\n";
    // Workers of a root master would drop to a user that cannot enter the
    // test's folder.
    if (::getuid() == 0) conf << "user root;\n";
    conf << "worker_processes 1;\npid " << d << "/nginx.pid;\nlock_file " << d << "/nginx.lock;\n"
         << "error_log " << d << "/error.log notice;\nevents { worker_connections 64; }\nhttp {\n"
         << "  log_format sessions '$server_port $connection $ssl_protocol $ssl_session_reused "
            "\"$ssl_server_name\" $server_protocol $status $ssl_early_data';\n"
         << "  access_log " << d << "/access.log sessions;\n"
         << "  client_body_temp_path " << d << "/tmp/body; proxy_temp_path " << d << "/tmp/proxy;\n"
         << "  fastcgi_temp_path " << d << "/tmp/fastcgi; uwsgi_temp_path " << d << "/tmp/uwsgi;\n"
         << "  scgi_temp_path " << d << "/tmp/scgi;\n"
         << "  keepalive_requests 1;\n  default_type text/plain;\n";
    for (std::size_t i = 0; i < k_way_count; ++i) {
      const way& w = k_ways[i];
      conf << "  server {\n    server_name " << w.name_served << ";\n";
      if (w.does == role::plain) {
        conf << "    listen 127.0.0.1:" << ports_[i] << ";\n";
      } else {
        conf << "    listen 127.0.0.1:" << ports_[i] << " ssl" << (w.h2 ? " http2" : "") << ";\n"
             << "    ssl_certificate " << c << "/" << w.cert << "-chain.pem; ssl_certificate_key " << c << "/"
             << w.cert << ".key;\n"
             << "    ssl_protocols " << w.protocol << ";\n"
             << "    ssl_session_cache " << (w.cache ? "shared:" + std::string(w.name) + ":1m" : std::string("off"))
             << ";\n"
             << "    ssl_session_tickets " << (w.tickets ? "on" : "off") << ";\n"
             << "    ssl_early_data " << (w.early_data ? "on" : "off") << ";\n";
      }
      if (w.does == role::forward) {
        conf << "    location / { proxy_pass http://127.0.0.1:" << port("plain") << "; }\n  }\n";
      } else {
        conf << "    location / { return 200 \"ok\\n\"; }\n  }\n";
      }
    }
    conf << "}\n";
  }

  std::string dir_;
  const peers::test_ca& ca_;
  std::vector<std::uint16_t> ports_;
  peers::peer_process proc_;
};

class TlsResumption : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    if (HasFatalFailure()) return;
    server_ = std::make_unique<session_nginx>(dir() + "/sessions-" + std::to_string(++started_), ca());
    ASSERT_EQ(server_->start(), "");
  }
  void TearDown() override {
    if (server_) server_->stop();
  }

  static std::string base(std::uint16_t port, const std::string& host = "localhost") {
    return "https://" + host + ":" + std::to_string(port);
  }

  /// Fetches `address` with `c`; the protocol the answer came in, or why it failed.
  static std::string fetched(http::client& c, const std::string& address) {
    http::response r;
    std::string text = fetch_text(c, address, &r);
    if (text != "ok\n") return text;
    return r.proto;
  }

  /// The "r" / "." of each request logged on `port` (waiting for `n` of them).
  std::vector<std::string> reuse_on(std::uint16_t port, std::size_t n) const {
    std::vector<std::string> out;
    for (const logged& l : server_->requests_on(port, n)) out.push_back(l.reused);
    return out;
  }

  std::unique_ptr<session_nginx> server_;
  static inline int started_ = 0;
};

const std::vector<std::string> k_first_full_then_resumed{".", "r", "r", "r"};

TEST_F(TlsResumption, EveryConnectionAfterTheFirstResumesByEachWayOfHandingOutSessions) {
  for (const char* name : {"tls13_cache_tickets", "tls13_cache", "tls13_tickets_h1", "tls13_early_data",
                           "tls12_cache_tickets", "tls12_cache_h1", "tls12_tickets"}) {
    SCOPED_TRACE(name);
    const way& w = *std::find_if(std::begin(k_ways), std::end(k_ways),
                                 [name](const way& x) { return std::string(x.name) == name; });
    const std::uint16_t port = server_->port(name);
    http::client c(with_env({}));
    for (int i = 0; i < 4; ++i) {
      // A resumed connection still agrees on the protocol by ALPN.
      EXPECT_EQ(fetched(c, base(port) + "/p" + std::to_string(i)), w.h2 ? "HTTP/2.0" : "HTTP/1.1");
    }
    auto logged = server_->requests_on(port, 4);
    ASSERT_EQ(logged.size(), 4u);
    std::set<std::string> connections;
    std::vector<std::string> reused;
    for (const auto& l : logged) {
      connections.insert(l.connection);
      reused.push_back(l.reused);
      EXPECT_EQ(l.protocol, w.protocol);
      EXPECT_EQ(l.http, w.h2 ? "HTTP/2.0" : "HTTP/1.1");
      EXPECT_EQ(l.sni, "\"localhost\"");
      EXPECT_EQ(l.status, "200");
      EXPECT_EQ(l.early, "-");  // never early data, even where the server takes it
    }
    EXPECT_EQ(connections.size(), 4u);  // one connection per request: each one a handshake
    EXPECT_EQ(reused, k_first_full_then_resumed);
  }
}

TEST_F(TlsResumption, ServerThatKeepsNoSessionsStillAnswersEveryFetch) {
  struct row {
    const char* name;
    const char* proto;
  };
  for (const row& w : {row{"tls13_none", "HTTP/2.0"}, row{"tls12_none", "HTTP/1.1"}}) {
    SCOPED_TRACE(w.name);
    const std::uint16_t port = server_->port(w.name);
    http::client c(with_env({}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(fetched(c, base(port) + "/"), w.proto) << i;
    EXPECT_EQ(reuse_on(port, 3), std::vector<std::string>(3, "."));
  }
}

TEST_F(TlsResumption, ServerThatLostItsSessionsGetsAFullHandshakeThenResumesAgain) {
  // A restarted server has new ticket keys and an empty cache: the session
  // the client offers is refused, and the fetch must not fail for it.
  http::client c13(with_env({}));
  http::client c12(with_env({}));
  const std::uint16_t p13 = server_->port("tls13_cache_tickets");
  const std::uint16_t p12 = server_->port("tls12_cache_tickets");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(fetched(c13, base(p13) + "/"), "HTTP/2.0");
    EXPECT_EQ(fetched(c12, base(p12) + "/"), "HTTP/2.0");
  }
  ASSERT_EQ(reuse_on(p13, 2), (std::vector<std::string>{".", "r"}));
  ASSERT_EQ(reuse_on(p12, 2), (std::vector<std::string>{".", "r"}));
  server_->stop();
  ASSERT_EQ(server_->start(/*same_ports=*/true), "");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(fetched(c13, base(p13) + "/"), "HTTP/2.0");
    EXPECT_EQ(fetched(c12, base(p12) + "/"), "HTTP/2.0");
  }
  EXPECT_EQ(reuse_on(p13, 4), (std::vector<std::string>{".", "r", ".", "r"}));
  EXPECT_EQ(reuse_on(p12, 4), (std::vector<std::string>{".", "r", ".", "r"}));
}

TEST_F(TlsResumption, SessionOfOneHostNameIsNeverOfferedToAnotherOnTheSameAddressAndPort) {
  // One certificate names both; the server would resume either's session
  // for the other, so only the client keeps them apart.
  for (const char* name : {"tls13_cache_tickets", "tls12_cache_tickets"}) {
    SCOPED_TRACE(name);
    const std::uint16_t port = server_->port(name);
    http::client c(with_env({}));
    const std::vector<std::string> hosts{"localhost", "localhost", "127.0.0.1", "127.0.0.1", "localhost"};
    for (const auto& h : hosts) EXPECT_EQ(fetched(c, base(port, h) + "/"), "HTTP/2.0") << h;
    auto logged = server_->requests_on(port, hosts.size());
    std::vector<std::string> seen;
    seen.reserve(logged.size());
    for (const auto& l : logged) seen.push_back(l.sni + " " + l.reused);
    EXPECT_EQ(seen, (std::vector<std::string>{"\"localhost\" .", "\"localhost\" r", "\"-\" .", "\"-\" r",
                                              "\"localhost\" r"}));
  }
}

TEST_F(TlsResumption, ThroughTunnelsSessionsBelongToTheOriginAndResume) {
  // Loopback names never take a proxy: the origin is crawl.test, which only
  // the proxies resolve (to 127.0.0.1). Through squid's TLS port the
  // origin's TLS runs inside the proxy's.
  struct tunnel {
    proxy_peer::kind kind;
    const char* what;
    bool over_tls;
  };
  const tunnel tunnels[] = {{proxy_peer::kind::tinyproxy, "CONNECT", false},
                            {proxy_peer::kind::microsocks, "SOCKS5", false},
                            {proxy_peer::kind::squid, "CONNECT to an HTTPS proxy", true}};
  for (const tunnel& t : tunnels) {
    SCOPED_TRACE(t.what);
    proxy_peer proxy(t.kind, dir() + "/proxy-" + std::to_string(++started_), &ca());
    proxy_peer::settings settings{"127.0.0.1 localhost\n127.0.0.1 crawl.test\n"};
    settings.tls = t.over_tls;
    ASSERT_EQ(proxy.start(settings), "") << proxy.log();
    for (const char* name : {"crawl_tls13", "crawl_tls12"}) {
      SCOPED_TRACE(name);
      const std::uint16_t port = server_->port(name);
      const std::size_t before = server_->requests_on(port, 0).size();
      http::client c(with_env({{"HTTPS_PROXY", proxy.address("", t.over_tls)}}));
      for (int i = 0; i < 3; ++i) EXPECT_EQ(fetched(c, base(port, "crawl.test") + "/"), "HTTP/2.0") << i;
      auto logged = server_->requests_on(port, before + 3);
      ASSERT_EQ(logged.size(), before + 3);
      std::vector<std::string> seen;
      for (std::size_t i = before; i < logged.size(); ++i) seen.push_back(logged[i].sni + " " + logged[i].reused);
      EXPECT_EQ(seen, (std::vector<std::string>{"\"crawl.test\" .", "\"crawl.test\" r", "\"crawl.test\" r"}));
    }
    proxy.stop();
  }
}

TEST_F(TlsResumption, SessionsWithAnHttpsProxyAreTheProxysOwnWhateverTheAddress) {
  // nginx as an HTTPS proxy for "http" addresses, closing after each
  // request: a new address behind the same proxy resumes the proxy's session.
  const std::string origin_port = std::to_string(server_->port("plain"));
  const std::vector<std::string> addresses{"http://crawl.test:" + origin_port + "/a",
                                           "http://www.crawl.test:" + origin_port + "/b",
                                           "http://crawl.test:" + origin_port + "/c",
                                           "http://other.test:" + origin_port + "/d"};
  std::size_t answered = 0;
  for (const char* name : {"proxy_tls13", "proxy_tls12"}) {
    SCOPED_TRACE(name);
    const std::uint16_t port = server_->port(name);
    http::client c(with_env({{"HTTP_PROXY", "https://localhost:" + std::to_string(port)}}));
    for (const auto& a : addresses) EXPECT_EQ(fetched(c, a), "HTTP/1.1") << a;
    answered += addresses.size();
    EXPECT_EQ(reuse_on(port, addresses.size()), k_first_full_then_resumed);
    // Every request went through the proxy to the origin.
    EXPECT_EQ(server_->requests_on(server_->port("plain"), answered).size(), answered);
  }
}

}  // namespace
