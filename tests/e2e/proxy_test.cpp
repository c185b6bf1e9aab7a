// Crawls through real proxies (tinyproxy, squid, microsocks, dante) started
// inside the test's private network. The start address is on loopback and
// is always fetched directly; its page links to names that only the proxy
// resolves (with a hosts file of its own): site.test is the test site,
// www.crawl.test the nginx of the peers with the test CA's certificate. So
// a crawl that reaches those pages went through the proxy; without one
// the names do not resolve and the run fails.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/peers/support/peers.h"
#include "crawler_fixture.h"

namespace e2e {
namespace {

using peers::proxy_peer;
using testsupport::http_server;
using testsupport::lines;

const std::string k_proxied_site = "http://site.test:" + std::to_string(k_site_port);
constexpr const char* k_proxy_hosts = "127.0.0.1 localhost\n127.0.0.1 site.test www.crawl.test\n";


std::string log_message(const std::string& err) {
  if (err.size() < 20) return "(no log line: " + err + ")";
  return err.substr(20);
}

class ProxyCrawlTest : public CrawlerTest {
 protected:
  void SetUp() override {
    CrawlerTest::SetUp();
    if (HasFatalFailure()) return;
    peers_ = std::make_unique<peers::temp_dir>();
  }
  void TearDown() override {
    if (proxy_) proxy_->stop();
    if (nginx_) nginx_->stop();
    proxy_.reset();
    nginx_.reset();
    peers_.reset();
    CrawlerTest::TearDown();
  }

  /// Starts a proxy; the test fails when it cannot.
  std::string start_proxy(proxy_peer::kind k, proxy_peer::settings s = {}) {
    s.hosts = k_proxy_hosts;
    proxy_ = std::make_unique<proxy_peer>(k, peers_->path() + "/proxy", &ca_);
    return proxy_->start(s);
  }

  /// Makes the test CA and starts nginx serving `leaf.html` (no links).
  std::string start_nginx() {
    if (std::string why = ca_.make(peers_->path() + "/certs"); !why.empty()) return why;
    nginx_ = std::make_unique<peers::nginx_peer>(peers_->path() + "/nginx", ca_);
    std::filesystem::create_directories(peers_->path() + "/nginx/www");
    std::ofstream(peers_->path() + "/nginx/www/leaf.html") << "<!DOCTYPE html><p>leaf</p>\n";
    return nginx_->start();
  }

  /// The environment that makes the crawler trust the test CA alone.
  std::vector<std::string> trust_test_ca() const {
    return {"SSL_CERT_FILE=" + ca_.dir() + "/ca.pem", "SSL_CERT_DIR=" + ca_.dir() + "/no-such-dir"};
  }

  std::unique_ptr<peers::temp_dir> peers_;
  peers::test_ca ca_;
  std::unique_ptr<peers::nginx_peer> nginx_;
  std::unique_ptr<proxy_peer> proxy_;
};

TEST_F(ProxyCrawlTest, WithoutAProxyTheProxiedNameDoesNotResolve) {
  site_->on("/", http_server::page(page_with({k_proxied_site + "/a"})));
  auto r = crawl({"HTTP_PROXY", "http_proxy"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(log_message(r.err).starts_with("Get \"" + k_proxied_site + "/a\": dial tcp: lookup site.test")) << r.err;
}

TEST_F(ProxyCrawlTest, HttpThroughEachProxyReachesTheSite) {
  struct row {
    proxy_peer::kind kind;
    const char* name;
    const char* via;  // what the proxy adds to "Via"; empty for SOCKS
  };
  const row rows[] = {
      {proxy_peer::kind::tinyproxy, "tinyproxy", "tinyproxy"},
      {proxy_peer::kind::squid, "squid", "squid"},
      {proxy_peer::kind::microsocks, "microsocks", ""},
      {proxy_peer::kind::danted, "danted", ""},
  };
  site_->on("/", http_server::page(page_with({k_proxied_site + "/a"})));
  site_->on("/a", http_server::page(page_with({})));
  for (const row& w : rows) {
    ASSERT_EQ(start_proxy(w.kind), "") << w.name << ": " << proxy_->log();
    const std::size_t before = site_->requests().size();
    auto r = crawl({"HTTP_PROXY=" + proxy_->address()});
    EXPECT_EQ(r.status, 0) << w.name << ": " << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", "Crawl: " + k_proxied_site + "/a"})) << w.name;
    auto seen = site_->requests();
    ASSERT_EQ(seen.size(), before + 2) << w.name;
    EXPECT_EQ(seen.back().target, "/a") << w.name;
    EXPECT_EQ(seen.back().field("Host"), "site.test:48080") << w.name;
    const std::string via = seen.back().field("Via");
    if (*w.via == '\0') {
      EXPECT_EQ(via, "") << w.name;
    } else {
      EXPECT_NE(via.find(w.via), std::string::npos) << w.name << ": " << via;
    }
    proxy_->stop();
  }
}

TEST_F(ProxyCrawlTest, ProxyAuthenticationRefusedEndsTheRunWithTheReason) {
  ASSERT_EQ(start_proxy(proxy_peer::kind::squid, {.user = "alice", .password = "s3cret"}), "") << proxy_->log();
  ASSERT_EQ(start_nginx(), "");
  const std::string leaf = "https://www.crawl.test:" + std::to_string(nginx_->h2_port()) + "/leaf.html";
  site_->on("/", http_server::page(page_with({leaf})));
  std::vector<std::string> env = trust_test_ca();
  env.push_back("HTTPS_PROXY=" + proxy_->address());
  auto r = crawl(env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(log_message(r.err), "Get \"" + leaf + "\": Proxy Authentication Required\n");

  env.back() = "HTTPS_PROXY=" + proxy_->address("alice:s3cret");
  r = crawl(env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", "Crawl: " + leaf}));
}

TEST_F(ProxyCrawlTest, HttpsThroughTunnelsAndSocksSpeaksHttp2WithTheOrigin) {
  ASSERT_EQ(start_nginx(), "");
  const std::string leaf = "https://www.crawl.test:" + std::to_string(nginx_->h2_port()) + "/leaf.html";
  site_->on("/", http_server::page(page_with({leaf})));
  for (proxy_peer::kind k : {proxy_peer::kind::tinyproxy, proxy_peer::kind::microsocks}) {
    ASSERT_EQ(start_proxy(k), "") << proxy_->log();
    const std::size_t before = nginx_->requests().size();
    std::vector<std::string> env = trust_test_ca();
    env.push_back("HTTPS_PROXY=" + proxy_->address());
    auto r = crawl(env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", "Crawl: " + leaf}));
    auto logged = nginx_->requests(before + 1);
    ASSERT_EQ(logged.size(), before + 1);
    EXPECT_EQ(logged.back().request, "GET /leaf.html HTTP/2.0");
    EXPECT_EQ(logged.back().protocol, "HTTP/2.0");
    proxy_->stop();
  }
}

TEST_F(ProxyCrawlTest, CgiRunRefusesTheHttpProxy) {
  ASSERT_EQ(start_proxy(proxy_peer::kind::tinyproxy), "") << proxy_->log();
  site_->on("/", http_server::page(page_with({k_proxied_site + "/a"})));
  site_->on("/a", http_server::page(page_with({})));
  auto r = crawl({"HTTP_PROXY=" + proxy_->address(), "REQUEST_METHOD=GET"});
  EXPECT_EQ(r.status, 1);
  // The start address is loopback, yet refused too: the refusal comes first.
  EXPECT_EQ(log_message(r.err),
            "Get \"" + k_site + "/\": refusing to use HTTP_PROXY value in CGI environment; see https://httpoxy.org\n");
}

}  // namespace
}  // namespace e2e
