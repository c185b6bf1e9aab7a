// TLS against loopback servers with certificates made at test time.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "http/client.h"
#include "tests/support/server/test_certs.h"
#include "tests/support/server/replies.h"
#include "tests/support/server/test_server.h"
#include "http/tests/support/read_all.h"

namespace {

using testsupport::reply;
using testsupport::test_server;

// Owns one server-side SSL_CTX for a scope. The tests declare it before the server that borrows
// its pointer, so it is destroyed after that server.
struct server_ctx {
  explicit server_ctx(const std::string& name) : ctx(testsupport::server_context(name)) {}
  ~server_ctx() { SSL_CTX_free(ctx); }
  SSL_CTX* ctx;
};

class Tls : public ::testing::Test {
 protected:
  // gtest runs this once before the first test of the suite, so the certificates exist when
  // server_context looks one up by name.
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
  // Both passes ask for the same scheme, host and port, so the second must travel on the
  // connection the first one left: the count below stays at 1 after two fetches.
  for (int i = 0; i < 2; ++i) {
    auto r = c.get("https://127.0.0.1:" + port + "/ip");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(http_test::read_all(*r->body), "secure");
  }
  EXPECT_EQ(testsupport::last_sni(), "(none)");  // no SNI for an IP literal
  // ALPN wire form: each name follows a byte with its length, 1 + 2 for h2 and 1 + 8 for http/1.1,
  // 12 bytes in all. The order matters too, since h2 is the client's first choice.
  EXPECT_EQ(testsupport::last_alpn_offer(), std::string("\x02h2\x08http/1.1", 12));
  EXPECT_EQ(srv.connections(), 1);

  auto named = c.get("https://localhost:" + port + "/name");
  ASSERT_TRUE(named.ok()) << named.error().message;
  EXPECT_EQ(http_test::read_all(*named->body), "secure");
  EXPECT_EQ(testsupport::last_sni(), "localhost");
  EXPECT_EQ(srv.connections(), 2);  // another destination
  // The whole head is compared, so an added, missing or reordered header fails here. Host carries
  // the port because it is not the default one for https.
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
  // The first row fails on the chain, the other two on the name. An address is checked through
  // X509_VERIFY_PARAM_set1_ip_asc and a host name through SSL_set1_host, so "other" appears once
  // for each branch of tls_stream::configure.
  const row rows[] = {
      {"selfsigned", "127.0.0.1", "tls: certificate verify failed: self-signed certificate"},
      {"other", "127.0.0.1", "tls: certificate verify failed: IP address mismatch"},
      {"other", "localhost", "tls: certificate verify failed: hostname mismatch"},
  };
  // Server and client are new for each row, so no connection or recorded request carries over from
  // the row before.
  for (const row& r : rows) {
    server_ctx ctx(r.cert);
    test_server srv(echo_ok(), ctx.ctx);
    http::client c;
    const std::string address = std::string("https://") + r.host + ":" + std::to_string(srv.port()) + "/";
    auto got = c.get(address);
    ASSERT_FALSE(got.ok()) << r.cert;
    EXPECT_EQ(got.error().message, "Get \"" + address + "\": " + r.reason);
    // The client gives up during the handshake, before it has written any request.
    EXPECT_TRUE(srv.requests().empty());
  }
}

TEST_F(Tls, PlainHttpOnATlsPort) {
  // No SSL_CTX is passed, so the handler works on the bare TCP connection.
  test_server srv([](testsupport::server_connection& c, int) {
    (void)c.read_some();  // the ClientHello
    // The first five bytes, "HTTP/", stand where the client expects a TLS record header.
    // handshake_failure compares them before it looks at the verify result or OpenSSL's queue,
    // which gives the reason expected below.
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
  // The handlers refer to servers declared earlier: this one to plain, the next to secure.
  // Destruction runs in reverse, so each redirect target outlives the server that points at it.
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
  // Request 0 is /down from the first fetch and request 1 is /landing from the second. The
  // assertion stops the test before an index could run past the end.
  ASSERT_EQ(secure.requests().size(), 2u);
  // The line breaks on both sides pin the entire header line, so a Referer with only the origin,
  // or with more after the path, does not match.
  EXPECT_NE(secure.requests()[1].find("\r\nReferer: " + up.base() + "/start\r\n"), std::string::npos);
}

TEST_F(Tls, SilentAfterTheHandshakeFailsAsATlsReadAtTheIdleLimit) {
  server_ctx ctx("server");
  test_server srv([](testsupport::server_connection& c, int) {
    (void)c.read_head();
    (void)c.read_some();
  }, ctx.ctx);
  // The 300 ms apply to reads once connected. The handshake has its own limit, so the time-out
  // falls in read_some and carries the "read tls <peer>" prefix.
  http::client c(http::client_options{.read_idle_timeout = std::chrono::milliseconds(300)});
  auto got = c.get(srv.base("https") + "/");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "Get \"" + srv.base("https") + "/\": read tls 127.0.0.1:" +
                                     std::to_string(srv.port()) + ": timed out");
}

// Answers the first connection's request with two TLS records sent in one
// TCP segment (corked): the answer, then an unasked-for second answer; the
// connection then stays open and quiet. A client that reads ahead holds the
// second record where the socket no longer shows it. Later connections get
// the real answer.
class corked_tls_server {
 public:
  explicit corked_tls_server(SSL_CTX* ctx) : ctx_(ctx) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "cannot listen";
    }
    // The bind asked for port 0, so the kernel chose one, and getsockname wrote it into the
    // address in network byte order.
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The thread is joined before the listening socket is closed, because serve() polls that
  // descriptor until it sees the flag.
  ~corked_tls_server() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  corked_tls_server(const corked_tls_server&) = delete;
  corked_tls_server& operator=(const corked_tls_server&) = delete;

  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return accepted_.load(); }

 private:
  // Bounded: each wait ends when the test is over, each read within 10 s.
  void serve() {
    // Connections stay here until the test is over. Closing one early would show the client an end
    // of stream, and the idle connection must look quiet.
    std::vector<std::pair<int, SSL*>> open;
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      // Waking every 20 ms lets the loop notice the stop flag when nobody connects.
      if (::poll(&p, 1, 20) != 1) continue;
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const timeval limit{10, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      open.emplace_back(fd, ssl);
      // Counted before the handshake, so failed handshakes count too. The first connection gets
      // index 0.
      const int index = accepted_++;
      if (SSL_accept(ssl) != 1) continue;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      if (index > 0) {
        (void)SSL_write(ssl, reply(200, "OK", "second").data(), static_cast<int>(reply(200, "OK", "second").size()));
        continue;
      }
      // While corked, the kernel holds back partial segments, so both records leave together when
      // the cork is removed. Sent apart, the second could still be waiting in the socket, where a
      // plain check for input would find it.
      int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
      const std::string first = reply(200, "OK", "first");
      const std::string stray = reply(200, "OK", "stray");
      (void)SSL_write(ssl, first.data(), static_cast<int>(first.size()));
      (void)SSL_write(ssl, stray.data(), static_cast<int>(stray.size()));
      on = 0;
      ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    }
    for (auto& [fd, ssl] : open) {
      // SSL_set_fd leaves the descriptor open when the SSL is freed, so it is closed separately.
      SSL_free(ssl);
      ::close(fd);
    }
  }

  SSL_CTX* ctx_;
  int listen_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

TEST_F(Tls, AnIdleConnectionHoldingUnaskedRecordsIsNotReused) {
  server_ctx ctx("server");
  corked_tls_server srv(ctx.ctx);
  http::client c;
  auto first = c.get(srv.base() + "/");
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(http_test::read_all(*first->body), "first");
  auto second = c.get(srv.base() + "/");
  ASSERT_TRUE(second.ok()) << second.error().message;
  // "stray" here would mean the first connection was reused. idle_unusable finds the held record
  // through SSL_has_pending and peeks application data, so a second connection is opened.
  EXPECT_EQ(http_test::read_all(*second->body), "second");
  EXPECT_EQ(srv.connections(), 2);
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
  // The deadline is fixed once when the handshake starts and shared by all its waits. This text
  // names no peer, unlike a read that times out.
  EXPECT_EQ(got.error().message, "Get \"" + srv.base("https") + "/\": tls: handshake timed out");
}

}  // namespace
