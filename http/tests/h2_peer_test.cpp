// The client over HTTP/2 against real servers: nginx on its TLS port that
// offers h2 (gzip, redirects, what it saw of our requests) and nghttpd,
// which speaks HTTP/2 only. Connections are counted at the server.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "http/client.h"
#include "http/tests/support/peer_fixture.h"

namespace {

using http_test::fetch_text;
using http_test::field;
using http_test::PeerTest;

class NginxH2 : public PeerTest {};

std::string page(const std::string& name) { return peers::read_text(PeerTest::dir() + "/nginx/www/" + name); }

TEST_F(NginxH2, RequestCarriesTheHttp2FieldsAndProductToken) {
  http::client c;
  http::response r;
  std::string echo = fetch_text(c, "https://Aladdin:open%20sesame@127.0.0.1:" + std::to_string(nginx().h2_port()) +
                                       "/headers?x=1#frag", &r);
  EXPECT_EQ(r.proto, "HTTP/2.0");
  EXPECT_EQ(r.status, "200 OK");
  for (const std::string& line : {
           std::string("uri=/headers?x=1"),
           std::string("protocol=HTTP/2.0"),
           std::string("alpn=h2"),
           "host=127.0.0.1:" + std::to_string(nginx().h2_port()),
           std::string("user_agent=crawler/2.0"),
           std::string("accept_encoding=gzip"),
           std::string("authorization=Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="),
       }) {
    EXPECT_NE(echo.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << echo;
  }
  // Field names over HTTP/2 arrive in lower case.
  EXPECT_EQ(field(r, "content-type"), "text/plain");
}

TEST_F(NginxH2, FetchesShareOneConnectionAsStreams) {
  http::client c;
  const std::vector<std::string> paths{"/index.html", "/page2.html", "/sub/a.html", "/missing.html"};
  for (const auto& p : paths) EXPECT_EQ(fetch_text(c, h2_base() + p).rfind("FETCH FAILED", 0), std::string::npos);
  auto logged = nginx().requests(paths.size());
  ASSERT_EQ(logged.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(logged[i].request, "GET " + paths[i] + " HTTP/2.0");
    EXPECT_EQ(logged[i].user_agent, "crawler/2.0");
  }
  EXPECT_EQ(nginx().connections_on(nginx().h2_port()), 1u);
}

TEST_F(NginxH2, GzipIsDecodedAsOverHttp1) {
  http::client c;
  http::response r;
  EXPECT_EQ(fetch_text(c, h2_base() + "/index.html", &r), page("index.html"));
  EXPECT_EQ(r.proto, "HTTP/2.0");
  EXPECT_EQ(field(r, "content-encoding"), "(none)");
  EXPECT_EQ(field(r, "content-length"), "(none)");
  EXPECT_EQ(r.content_length, -1);
  EXPECT_EQ(field(r, "vary"), "Accept-Encoding");
}

TEST_F(NginxH2, RedirectChainRunsAsStreamsOfOneConnection) {
  http::client c;
  http::response r;
  EXPECT_EQ(fetch_text(c, h2_base() + "/r/301", &r), page("index.html"));
  EXPECT_EQ(r.request_url.text(), h2_base() + "/index.html");
  std::vector<std::string> seen;
  for (const auto& l : nginx().requests(4)) seen.push_back(l.request + " " + l.status);
  EXPECT_EQ(seen, (std::vector<std::string>{"GET /r/301 HTTP/2.0 301", "GET /r/302 HTTP/2.0 302",
                                            "GET /r/307 HTTP/2.0 307", "GET /index.html HTTP/2.0 200"}));
  EXPECT_EQ(nginx().connections_on(nginx().h2_port()), 1u);
}

TEST_F(NginxH2, NotFoundIsAnAnswerWithItsPage) {
  http::client c;
  http::response r;
  EXPECT_EQ(fetch_text(c, h2_base("localhost") + "/nothing/here", &r), page("404.html"));
  EXPECT_EQ(r.status_code, 404);
  EXPECT_EQ(r.status, "404 Not Found");
}

TEST_F(NginxH2, PlainHttpAndHttp1OnlyTlsStayOnHttp1) {
  http::client c;
  http::response plain, tls1;
  EXPECT_NE(fetch_text(c, http_base() + "/headers", &plain).find("\nprotocol=HTTP/1.1\n"), std::string::npos);
  EXPECT_NE(fetch_text(c, h1_tls_base() + "/headers", &tls1).find("\nprotocol=HTTP/1.1\n"), std::string::npos);
  EXPECT_EQ(plain.proto, "HTTP/1.1");
  EXPECT_EQ(tls1.proto, "HTTP/1.1");
}

const std::string k_index = "<html><a href=\"/dir\">dir</a></html>";

class Nghttpd : public PeerTest {
 protected:
  void SetUp() override {
    PeerTest::SetUp();
    if (HasFatalFailure()) return;
    docroot_ = dir() + "/nghttpd-www-" + std::to_string(++serial_);
    std::filesystem::create_directories(docroot_ + "/dir");
    write("/index.html", k_index);
    write("/dir/index.html", "<html>inside</html>");
    write("/big.bin", std::string(std::size_t{300} * 1024, 'b'));  // more than one window update's worth of frames
  }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(docroot_ + name, std::ios::binary) << text;
  }
  /// Connections that spoke HTTP/2 to the server (the readiness probe's
  /// empty one does not): nghttpd's verbose log numbers them.
  static std::size_t connections(const std::string& log) {
    std::set<std::string> ids;
    static const std::regex id(R"(\[id=(\d+)\] \[ *[0-9.]+\] recv SETTINGS frame)");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), id); it != std::sregex_iterator(); ++it) {
      ids.insert((*it)[1].str());
    }
    return ids.size();
  }
  std::string docroot_;
  static inline int serial_ = 0;
};

TEST_F(Nghttpd, Http2OnlyServerCarriesEveryFetchOnOneConnection) {
  peers::nghttpd_peer srv(dir() + "/nghttpd", ca());
  ASSERT_EQ(srv.start(docroot_, {"-v"}), "");
  const std::string base = "https://localhost:" + std::to_string(srv.port());
  http::client c;
  http::response r;
  EXPECT_EQ(fetch_text(c, base + "/", &r), k_index);
  EXPECT_EQ(r.proto, "HTTP/2.0");
  EXPECT_EQ(r.status, "200 OK");
  EXPECT_EQ(r.content_length, static_cast<std::int64_t>(k_index.size()));
  // A directory without "/" is redirected to the one with it.
  http::response dir_r;
  EXPECT_EQ(fetch_text(c, base + "/dir", &dir_r), "<html>inside</html>");
  EXPECT_EQ(dir_r.request_url.text(), base + "/dir/");
  EXPECT_EQ(fetch_text(c, base + "/big.bin"), std::string(std::size_t{300} * 1024, 'b'));
  http::response missing;
  EXPECT_NE(fetch_text(c, base + "/missing", &missing).find("404"), std::string::npos);
  EXPECT_EQ(missing.status_code, 404);
  srv.stop();
  const std::string log = srv.log();
  EXPECT_EQ(connections(log), 1u) << log;
  // The request as the server decoded it.
  EXPECT_NE(log.find("user-agent: crawler/2.0"), std::string::npos);
  EXPECT_NE(log.find("accept-encoding: gzip"), std::string::npos);
  EXPECT_NE(log.find(":authority: localhost:" + std::to_string(srv.port())), std::string::npos);
  // The redirect hop's own field, its name in lower case.
  EXPECT_NE(log.find("recv (stream_id=5) referer: " + base + "/dir\n"), std::string::npos) << log;
  // The head size limit, announced as the largest header list we accept.
  EXPECT_NE(log.find("SETTINGS_MAX_HEADER_LIST_SIZE(0x06):10485760"), std::string::npos) << log;
}

TEST_F(Nghttpd, BodyLeftUnreadIsResetAndTheConnectionServesTheNext) {
  peers::nghttpd_peer srv(dir() + "/nghttpd", ca());
  ASSERT_EQ(srv.start(docroot_, {"-v"}), "");
  const std::string base = "https://127.0.0.1:" + std::to_string(srv.port());
  http::client c;
  auto big = c.get(base + "/big.bin");
  ASSERT_TRUE(big.ok()) << big.error().message;
  char some[100];
  EXPECT_EQ(big->body->read(some, sizeof some).n, 100u);
  ASSERT_TRUE(big->body->close().ok());
  EXPECT_EQ(fetch_text(c, base + "/index.html"), k_index);
  srv.stop();
  const std::string log = srv.log();
  EXPECT_EQ(connections(log), 1u);
  EXPECT_NE(log.find("RST_STREAM"), std::string::npos);
}

}  // namespace
