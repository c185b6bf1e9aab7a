// The client against a real nginx over HTTP/1.1, plain and on TLS: reuse
// counted at the server, gzip, a redirect chain, a 404 page, and what nginx
// saw of our requests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/client.h"
#include "http/tests/support/peer_fixture.h"

namespace {

using http_test::fetch_text;
using http_test::field;
using http_test::PeerTest;

class NginxH1 : public PeerTest {};

std::string page(const std::string& name) { return peers::read_text(PeerTest::dir() + "/nginx/www/" + name); }

TEST_F(NginxH1, KeepAliveCarriesEveryFetchOnOneConnection) {
  http::client c;
  const std::vector<std::string> paths{"/index.html", "/page2.html", "/sub/a.html", "/missing.html"};
  for (const auto& p : paths) EXPECT_EQ(fetch_text(c, http_base() + p).rfind("FETCH FAILED", 0), std::string::npos);
  auto logged = nginx().requests(paths.size());
  ASSERT_EQ(logged.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(logged[i].request, "GET " + paths[i] + " HTTP/1.1");
    EXPECT_EQ(logged[i].user_agent, "crawler/1.1");
  }
  EXPECT_EQ(nginx().connections_on(nginx().http_port()), 1u);
}

TEST_F(NginxH1, GzipAnswerIsDecodedAndLosesItsEncodingAndLength) {
  http::client c;
  http::response r;
  EXPECT_EQ(fetch_text(c, http_base() + "/index.html", &r), page("index.html"));
  EXPECT_EQ(field(r, "Content-Encoding"), "(none)");
  EXPECT_EQ(field(r, "Content-Length"), "(none)");
  EXPECT_EQ(r.content_length, -1);
  EXPECT_EQ(r.proto, "HTTP/1.1");
  EXPECT_EQ(r.status, "200 OK");
  // nginx chose gzip because we asked for it.
  EXPECT_EQ(field(r, "Vary"), "Accept-Encoding");
}

TEST_F(NginxH1, RedirectChainEndsAtItsTargetOnTheSameConnection) {
  http::client c;
  http::response r;
  EXPECT_EQ(fetch_text(c, http_base() + "/r/301", &r), page("index.html"));
  EXPECT_EQ(r.status_code, 200);
  EXPECT_EQ(r.request_url.text(), http_base() + "/index.html");
  std::vector<std::string> seen;
  for (const auto& l : nginx().requests(4)) seen.push_back(l.request + " " + l.status);
  EXPECT_EQ(seen, (std::vector<std::string>{"GET /r/301 HTTP/1.1 301", "GET /r/302 HTTP/1.1 302",
                                            "GET /r/307 HTTP/1.1 307", "GET /index.html HTTP/1.1 200"}));
  // The small redirect bodies were drained, so each hop reused the connection.
  EXPECT_EQ(nginx().connections_on(nginx().http_port()), 1u);
}

TEST_F(NginxH1, RedirectLoopStopsAfterTenRequests) {
  http::client c;
  auto r = c.get(http_base() + "/r/loop");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Get \"/r/loop\": stopped after 10 redirects");
  EXPECT_EQ(nginx().requests(10).size(), 10u);
}

TEST_F(NginxH1, NotFoundIsAnAnswerWithItsPage) {
  http::client c;
  http::response r;
  EXPECT_EQ(fetch_text(c, http_base() + "/no/such/page", &r), page("404.html"));
  EXPECT_EQ(r.status_code, 404);
  EXPECT_EQ(r.status, "404 Not Found");
}

TEST_F(NginxH1, TlsWithHttp1OnlyNamesTheServerAndReusesTheConnection) {
  http::client c;
  // By address: no SNI is sent, the certificate names 127.0.0.1.
  std::string by_ip = fetch_text(c, h1_tls_base() + "/headers");
  EXPECT_NE(by_ip.find("protocol=HTTP/1.1\n"), std::string::npos) << by_ip;
  EXPECT_NE(by_ip.find("alpn=http/1.1\n"), std::string::npos) << by_ip;
  EXPECT_NE(by_ip.find("\nsni=\n"), std::string::npos) << by_ip;
  EXPECT_NE(by_ip.find("accept_encoding=gzip\n"), std::string::npos) << by_ip;
  EXPECT_EQ(fetch_text(c, h1_tls_base() + "/page2.html"), page("page2.html"));
  EXPECT_EQ(nginx().connections_on(nginx().h1_tls_port(), 2), 1u);
  // By name: SNI carries it.
  std::string by_name = fetch_text(c, h1_tls_base("localhost") + "/headers");
  EXPECT_NE(by_name.find("\nsni=localhost\n"), std::string::npos) << by_name;
  EXPECT_NE(by_name.find("\nhost=localhost:" + std::to_string(nginx().h1_tls_port()) + "\n"), std::string::npos);
}

TEST_F(NginxH1, UserInformationReachesTheServerAsBasicAuthorization) {
  http::client c;
  std::string echo = fetch_text(c, "http://Aladdin:open%20sesame@127.0.0.1:" +
                                       std::to_string(nginx().http_port()) + "/headers");
  EXPECT_NE(echo.find("authorization=Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\n"), std::string::npos) << echo;
  EXPECT_NE(echo.find("user_agent=crawler/1.1\n"), std::string::npos) << echo;
}

class BadCertificates : public PeerTest {};

TEST_F(BadCertificates, FailVerificationWithTheTlsReason) {
  struct row {
    std::string cert;
    std::string reason;
  };
  const row rows[] = {
      {"selfsigned", "tls: certificate verify failed: self-signed certificate"},
      {"expired", "tls: certificate verify failed: certificate has expired"},
  };
  for (const row& r : rows) {
    peers::openssl_server srv(dir() + "/s_server-" + r.cert, ca());
    ASSERT_EQ(srv.start(r.cert), "");
    http::client c;
    const std::string address = "https://127.0.0.1:" + std::to_string(srv.port()) + "/";
    auto got = c.get(address);
    ASSERT_FALSE(got.ok()) << r.cert;
    EXPECT_EQ(got.error().message, "Get \"" + address + "\": " + r.reason);
  }
  // The same servers' certificates name localhost; the CA's own leaf on
  // nginx passes, so the trust store is the test CA and not a lenient one.
  http::client c;
  EXPECT_EQ(fetch_text(c, h1_tls_base() + "/page2.html"), page("page2.html"));
}

}  // namespace
