// TLS against loopback servers with certificates made at test time.

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include "http/client.h"
#include "server/test_certs.h"
#include "server/replies.h"
#include "server/test_server.h"
#include "tests/support/read_all.h"

namespace {

using testsupport::reply;
using testsupport::test_server;

struct server_ctx {
  explicit server_ctx(const std::string& name) : ctx(testsupport::server_context(name)) {}
  ~server_ctx() { SSL_CTX_free(ctx); }
  SSL_CTX* ctx;
};

class Tls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::test_certs::make(); }
};

test_server::handler echo_ok() {
  return test_server::answering([](const std::string&, int, int) { return reply(200, "OK", "secure"); });
}

TEST_F(Tls, VerifiedByIpAndByNameWithReuse) {
  server_ctx ctx("server");
  test_server srv(echo_ok(), ctx.ctx);
  http::client c;
  const std::string port = std::to_string(srv.port());
  for (int i = 0; i < 2; ++i) {
    auto r = c.get("https://127.0.0.1:" + port + "/ip");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(http_test::read_all(*r->body), "secure");
  }
  EXPECT_EQ(testsupport::last_sni(), "(none)");  // no SNI for an IP literal
  EXPECT_EQ(testsupport::last_alpn_offer(), std::string("\x02h2\x08http/1.1", 12));
  EXPECT_EQ(srv.connections(), 1);

  auto named = c.get("https://localhost:" + port + "/name");
  ASSERT_TRUE(named.ok()) << named.error().message;
  EXPECT_EQ(http_test::read_all(*named->body), "secure");
  EXPECT_EQ(testsupport::last_sni(), "localhost");
  EXPECT_EQ(srv.connections(), 2);  // another destination
  EXPECT_EQ(srv.requests().back(),
            "GET /name HTTP/1.1\r\nHost: localhost:" + port +
                "\r\nUser-Agent: crawler/1.1\r\nAccept-Encoding: gzip\r\n\r\n");
}

TEST_F(Tls, OverIpv6Loopback) {
  server_ctx ctx("server");
  test_server srv(echo_ok(), ctx.ctx, /*ipv6=*/true);
  http::client c;
  auto r = c.get(srv.base("https") + "/");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(http_test::read_all(*r->body), "secure");
}

TEST_F(Tls, CertificateFailures) {
  struct row {
    const char* cert;
    const char* host;
    const char* reason;
  };
  const row rows[] = {
      {"selfsigned", "127.0.0.1", "tls: certificate verify failed: self-signed certificate"},
      {"other", "127.0.0.1", "tls: certificate verify failed: IP address mismatch"},
      {"other", "localhost", "tls: certificate verify failed: hostname mismatch"},
  };
  for (const row& r : rows) {
    server_ctx ctx(r.cert);
    test_server srv(echo_ok(), ctx.ctx);
    http::client c;
    const std::string address = std::string("https://") + r.host + ":" + std::to_string(srv.port()) + "/";
    auto got = c.get(address);
    ASSERT_FALSE(got.ok()) << r.cert;
    EXPECT_EQ(got.error().message, "Get \"" + address + "\": " + r.reason);
    EXPECT_TRUE(srv.requests().empty());
  }
}

TEST_F(Tls, PlainHttpOnATlsPort) {
  test_server srv([](testsupport::server_connection& c, int) {
    (void)c.read_some();  // the ClientHello
    c.write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  });
  http::client c;
  auto got = c.get(srv.base("https") + "/");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "Get \"" + srv.base("https") + "/\": http: server gave HTTP response to HTTPS client");
}

TEST_F(Tls, NoRefererFromHttpsToHttpButFromHttpToHttps) {
  test_server plain(test_server::answering([](const std::string& head, int, int) {
    if (testsupport::target_of(head) == "/up") return std::string();  // filled below
    return reply(200, "OK", "plain");
  }));
  server_ctx ctx("server");
  test_server secure(test_server::answering([&](const std::string& head, int, int) {
    if (testsupport::target_of(head) == "/down") return reply(302, "Found", "", "Location: " + plain.base() + "/landing\r\n");
    return reply(200, "OK", "secure");
  }), ctx.ctx);
  test_server up(test_server::answering([&](const std::string&, int, int) {
    return reply(301, "Moved", "", "Location: " + secure.base("https") + "/landing\r\n");
  }));
  http::client c;
  auto down = c.get(secure.base("https") + "/down");
  ASSERT_TRUE(down.ok()) << down.error().message;
  EXPECT_EQ(http_test::read_all(*down->body), "plain");
  ASSERT_EQ(plain.requests().size(), 1u);
  EXPECT_EQ(plain.requests()[0].find("Referer"), std::string::npos);

  auto upward = c.get(up.base() + "/start");
  ASSERT_TRUE(upward.ok()) << upward.error().message;
  EXPECT_EQ(http_test::read_all(*upward->body), "secure");
  ASSERT_EQ(secure.requests().size(), 2u);
  EXPECT_NE(secure.requests()[1].find("\r\nReferer: " + up.base() + "/start\r\n"), std::string::npos);
}

TEST_F(Tls, SilentAfterTheHandshakeFailsAsATlsReadAtTheIdleLimit) {
  server_ctx ctx("server");
  test_server srv([](testsupport::server_connection& c, int) {
    (void)c.read_head();
    (void)c.read_some();
  }, ctx.ctx);
  http::client c(http::client_options{.read_idle_timeout = std::chrono::milliseconds(300)});
  auto got = c.get(srv.base("https") + "/");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "Get \"" + srv.base("https") + "/\": read tls 127.0.0.1:" +
                                     std::to_string(srv.port()) + ": timed out");
}

TEST_F(Tls, HandshakeThatNeverFinishesTimesOut) {
  // Accepts and stays silent: the handshake limit (10 s) ends the fetch. One
  // read gives up after the server's own 10 s silence bound, the same length:
  // two more keep the connection open well past the client's limit (a client
  // that has gone ends them at once).
  test_server srv([](testsupport::server_connection& c, int) {
    for (int i = 0; i < 3; ++i) (void)c.read_some();
  });
  http::client c;
  auto got = c.get(srv.base("https") + "/");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "Get \"" + srv.base("https") + "/\": tls: handshake timed out");
}

}  // namespace
