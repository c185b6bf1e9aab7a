// The client through real proxies (tinyproxy, squid, microsocks, dante)
// started on loopback, to the shared nginx. Loopback addresses never go
// through a proxy, so the origin is named crawl.test / www.crawl.test: only
// the proxies resolve those names (with a hosts file of their own), and
// nginx answers them with its crawl.test certificate.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "http/client.h"
#include "http/tests/support/client_env.h"
#include "http/tests/support/peer_fixture.h"

namespace {

using http_test::fetch_text;
using http_test::PeerTest;
using peers::proxy_peer;

constexpr const char* k_proxy_hosts = "127.0.0.1 localhost\n127.0.0.1 crawl.test www.crawl.test\n";

using http_test::with_env;

/// The value after "<key>=" in the /headers echo; "(missing)" when absent.
std::string echoed(const std::string& text, const std::string& key) {
  const std::string start = key + "=";
  std::size_t at = text.starts_with(start) ? 0 : text.find("\n" + start);
  if (at == std::string::npos) return "(missing)";
  if (at != 0) ++at;
  at += start.size();
  return text.substr(at, text.find('\n', at) - at);
}

class ProxyPeerTest : public PeerTest {
 protected:
  /// Starts a proxy of `k` in a folder of this test; fails the test when it
  /// cannot start.
  proxy_peer& start(proxy_peer::kind k, proxy_peer::settings s = {}) {
    s.hosts = k_proxy_hosts;
    proxy_ = std::make_unique<proxy_peer>(k, dir() + "/proxy-" + std::to_string(++started_), &ca());
    error_ = proxy_->start(s);
    return *proxy_;
  }
  void TearDown() override {
    if (proxy_) proxy_->stop();
  }

  static std::string http_origin(std::string_view path) {
    return "http://crawl.test:" + std::to_string(nginx().http_port()) + std::string(path);
  }
  static std::string h2_origin(std::string_view path) {
    return "https://www.crawl.test:" + std::to_string(nginx().h2_port()) + std::string(path);
  }

  std::unique_ptr<proxy_peer> proxy_;
  std::string error_;
  static inline int started_ = 0;
};

TEST_F(ProxyPeerTest, TinyproxyForwardsAbsoluteFormAndTunnelsHttp2) {
  proxy_peer& p = start(proxy_peer::kind::tinyproxy);
  ASSERT_EQ(error_, "") << p.log();
  http::client c(with_env({{"HTTP_PROXY", p.address()}, {"HTTPS_PROXY", p.address()}}));

  http::response r;
  std::string text = fetch_text(c, http_origin("/headers"), &r);
  EXPECT_EQ(echoed(text, "uri"), "/headers") << text;
  EXPECT_EQ(echoed(text, "host"), "crawl.test:" + std::to_string(nginx().http_port()));
  EXPECT_NE(echoed(text, "via").find("tinyproxy"), std::string::npos) << text;

  text = fetch_text(c, h2_origin("/headers"), &r);
  EXPECT_EQ(r.proto, "HTTP/2.0") << text;
  EXPECT_EQ(echoed(text, "sni"), "www.crawl.test");
  EXPECT_EQ(echoed(text, "alpn"), "h2");
  EXPECT_EQ(echoed(text, "via"), "");  // a tunnel: the proxy saw no request
  EXPECT_NE(p.log().find("CONNECT"), std::string::npos) << p.log();
}

TEST_F(ProxyPeerTest, TinyproxyWithBasicAuthRefusesWithoutCredentials) {
  proxy_peer& p = start(proxy_peer::kind::tinyproxy, {.user = "alice", .password = "s3cret"});
  ASSERT_EQ(error_, "") << p.log();
  {
    http::client c(with_env({{"HTTP_PROXY", p.address()}, {"HTTPS_PROXY", p.address()}}));
    // A forward proxy's 407 is an answer like any other; a refused CONNECT
    // fails the fetch with the proxy's status text.
    auto r = c.get(http_origin("/headers"));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->status_code, 407);
    auto t = c.get(h2_origin("/headers"));
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().message, "Get \"" + h2_origin("/headers") + "\": Proxy Authentication Required");
  }
  {
    const std::string with_user = p.address("alice:s3cret");
    http::client c(with_env({{"HTTP_PROXY", with_user}, {"HTTPS_PROXY", with_user}}));
    std::string text = fetch_text(c, http_origin("/headers"));
    EXPECT_EQ(echoed(text, "uri"), "/headers") << text;
    EXPECT_EQ(echoed(text, "proxy_authorization"), "");  // the proxy keeps its credentials
    http::response r;
    text = fetch_text(c, h2_origin("/headers"), &r);
    EXPECT_EQ(echoed(text, "alpn"), "h2") << text;
  }
}

TEST_F(ProxyPeerTest, SquidAsHttpsProxyRunsTlsInsideTls) {
  proxy_peer& p = start(proxy_peer::kind::squid, {.user = "alice", .password = "s3cret", .tls = true});
  ASSERT_EQ(error_, "") << p.log();
  const std::string proxy = p.address("alice:s3cret", /*over_tls=*/true);
  http::client c(with_env({{"HTTP_PROXY", proxy}, {"HTTPS_PROXY", proxy}}));

  http::response r;
  std::string text = fetch_text(c, h2_origin("/headers"), &r);
  EXPECT_EQ(r.proto, "HTTP/2.0") << text;
  EXPECT_EQ(echoed(text, "sni"), "www.crawl.test");
  EXPECT_EQ(echoed(text, "alpn"), "h2");

  text = fetch_text(c, http_origin("/headers"));
  EXPECT_NE(echoed(text, "via").find("squid"), std::string::npos) << text;

  http::client anonymous(with_env({{"HTTPS_PROXY", p.address("", /*over_tls=*/true)}}));
  auto refused = anonymous.get(h2_origin("/"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Get \"" + h2_origin("/") + "\": Proxy Authentication Required");
}

TEST_F(ProxyPeerTest, TlsFailureWithTheProxyIsAProxyconnectFailure) {
  // An https proxy whose certificate nobody signed.
  peers::openssl_server untrusted(dir() + "/untrusted-proxy", ca());
  ASSERT_EQ(untrusted.start("selfsigned"), "");
  http::client c(with_env({{"HTTPS_PROXY", "https://127.0.0.1:" + std::to_string(untrusted.port())}}));
  auto r = c.get(h2_origin("/"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            "Get \"" + h2_origin("/") + "\": proxyconnect tcp: tls: certificate verify failed: self-signed certificate");
}

TEST_F(ProxyPeerTest, MicrosocksWithoutAuthCarriesHttpAndHttp2) {
  proxy_peer& p = start(proxy_peer::kind::microsocks);
  ASSERT_EQ(error_, "") << p.log();
  http::client c(with_env({{"HTTP_PROXY", p.address()}, {"HTTPS_PROXY", p.address()}}));
  std::string text = fetch_text(c, http_origin("/headers"));
  EXPECT_EQ(echoed(text, "host"), "crawl.test:" + std::to_string(nginx().http_port())) << text;
  EXPECT_EQ(echoed(text, "via"), "");
  http::response r;
  text = fetch_text(c, h2_origin("/headers"), &r);
  EXPECT_EQ(r.proto, "HTTP/2.0") << text;
  EXPECT_EQ(echoed(text, "sni"), "www.crawl.test");
}

TEST_F(ProxyPeerTest, MicrosocksWithUserAndPassword) {
  proxy_peer& p = start(proxy_peer::kind::microsocks, {.user = "alice", .password = "s3cret"});
  ASSERT_EQ(error_, "") << p.log();
  const std::string target = http_origin("/headers");
  const std::string prefix = "Get \"" + target + "\": socks connect tcp 127.0.0.1:" + std::to_string(p.port()) +
                             "->crawl.test:" + std::to_string(nginx().http_port()) + ": ";
  struct row {
    std::string userinfo;
    std::string expected;
  };
  const row rows[] = {
      {"", "FETCH FAILED: " + prefix + "no acceptable authentication methods"},
      {"alice:wrong", "FETCH FAILED: " + prefix + "username/password authentication failed"},
  };
  for (const row& r : rows) {
    http::client c(with_env({{"HTTP_PROXY", p.address(r.userinfo)}}));
    EXPECT_EQ(fetch_text(c, target), r.expected) << r.userinfo;
  }
  http::client c(with_env({{"HTTP_PROXY", p.address("alice:s3cret")}}));
  EXPECT_EQ(echoed(fetch_text(c, target), "uri"), "/headers");
}

TEST_F(ProxyPeerTest, DanteCarriesHttp) {
  proxy_peer& p = start(proxy_peer::kind::danted);
  ASSERT_EQ(error_, "") << p.log();
  http::client c(with_env({{"HTTP_PROXY", p.address()}}));
  std::string text = fetch_text(c, http_origin("/headers"));
  EXPECT_EQ(echoed(text, "uri"), "/headers") << text << p.log();
}

}  // namespace
