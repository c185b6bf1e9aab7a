// Sessions at the level of one TLS stream, against a loopback TLS server
// of the tests: which handshakes resume, what the context keeps, and that
// a key never stands for another host name.

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <string>
#include <vector>

#include "http/net/dialer.h"
#include "http/tls/tls_context.h"
#include "http/tls/tls_stream.h"
#include "tests/support/server/test_certs.h"
#include "tests/support/server/test_server.h"

namespace {

using http::tls::tls_context;
using http::tls::tls_stream;
using testsupport::test_server;

/// Answers one request with "ok" and closes, so every fetch is a handshake.
test_server::handler answer_once() {
  return [](testsupport::server_connection& conn, int) {
    if (conn.read_head()) (void)conn.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  };
}

class TlsSession : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() { testsupport::test_certs::make(); }
  void SetUp() override {
    server_ctx_ = testsupport::server_context("server");
    ASSERT_EQ(SSL_CTX_set_max_proto_version(server_ctx_, GetParam()), 1);
    server_ = std::make_unique<test_server>(answer_once(), server_ctx_);
    auto made = tls_context::create();
    ASSERT_TRUE(made.ok()) << made.error().message;
    client_.emplace(std::move(made).value());
  }
  void TearDown() override {
    server_.reset();
    SSL_CTX_free(server_ctx_);
  }

  /// One request on a new connection to `host`: "resumed" or "full" (the
  /// answer read to its end, so TLS 1.3 tickets were taken in), or why it
  /// failed. The server tells which: its count of resumed sessions went up
  /// during the handshake, which it ran before answering.
  std::string fetch(const std::string& host, const std::string& key) {
    const std::string port = std::to_string(server_->port());
    const long resumed_before = SSL_CTX_sess_hits(server_ctx_);
    auto fd = http::net::dial_tcp(host, port);
    if (!fd) return fd.error().message;
    auto s = tls_stream::handshake(*client_, std::move(fd).value(), host + ":" + port, host,
                                   std::chrono::seconds(5), /*offer_h2=*/false, key);
    if (!s) return s.error().message;
    if (auto sent = (*s)->write_all("GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n"); !sent) return sent.error().message;
    std::string answer;
    char buf[512];
    // The answer is short and the server closes after it: a few reads.
    for (int reads = 0; reads < 100; ++reads) {
      auto got = (*s)->read_some(buf, sizeof buf);
      if (!got) return got.error().message;
      if (*got == 0) break;
      answer.append(buf, *got);
    }
    if (!answer.ends_with("\r\n\r\nok")) return "bad answer: " + answer;
    return SSL_CTX_sess_hits(server_ctx_) > resumed_before ? "resumed" : "full";
  }

  SSL_CTX* server_ctx_ = nullptr;
  std::unique_ptr<test_server> server_;
  std::optional<tls_context> client_;
};

TEST_P(TlsSession, SameKeyAndNameResumeAnotherNameDoesNot) {
  std::vector<std::string> got;
  got.push_back(fetch("localhost", "d"));
  got.push_back(fetch("localhost", "d"));
  got.push_back(fetch("127.0.0.1", "d"));  // the same key, but another host name to check
  got.push_back(fetch("localhost", "d"));
  got.push_back(fetch("127.0.0.1", "d"));
  got.push_back(fetch("localhost", "another destination"));
  EXPECT_EQ(got, (std::vector<std::string>{"full", "resumed", "full", "resumed", "resumed", "full"}));
}

TEST_P(TlsSession, EmptyKeyNeitherKeepsNorResumes) {
  EXPECT_EQ(fetch("localhost", ""), "full");
  EXPECT_EQ(fetch("localhost", ""), "full");
  EXPECT_EQ(client_->sessions().size(), 0u);
  EXPECT_EQ(fetch("localhost", "d"), "full");
  EXPECT_GE(client_->sessions().size(), 1u);
}

TEST_P(TlsSession, CacheStaysWithinItsBoundPerDestination) {
  // TLS 1.3 servers send two tickets per connection; only a few per
  // destination are kept however many connections there were.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(fetch("localhost", "d"), i == 0 ? "full" : "resumed") << i;
  EXPECT_GE(client_->sessions().size(), 1u);
  EXPECT_LE(client_->sessions().size(), http::tls::k_sessions_per_destination);
}

INSTANTIATE_TEST_SUITE_P(Versions, TlsSession, ::testing::Values(TLS1_2_VERSION, TLS1_3_VERSION),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return p.param == TLS1_2_VERSION ? std::string("Tls12") : std::string("Tls13");
                         });

}  // namespace
