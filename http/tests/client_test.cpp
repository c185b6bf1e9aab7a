// The client against loopback servers: the request on the wire, the
// failures that come before anything is sent, and answer heads.

#include <gtest/gtest.h>

#include "http/client.h"
#include "tests/support/server/replies.h"
#include "tests/support/server/test_server.h"
#include "http/tests/support/read_all.h"

namespace {

using testsupport::reply;
using testsupport::test_server;

test_server answering_ok() {
  return test_server(test_server::answering([](const std::string&, int, int) { return reply(200, "OK", "hi"); }));
}

TEST(RequestOnWire, PlainGetHeadIsExact) {
  test_server srv(test_server::answering([](const std::string&, int, int) { return reply(200, "OK", "hi"); }));
  http::client c;
  auto r = c.get(srv.base() + "/a%20b/c?x=1&y#frag");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(http_test::read_all(*r->body), "hi");
  ASSERT_EQ(srv.requests().size(), 1u);
  EXPECT_EQ(srv.requests()[0],
            "GET /a%20b/c?x=1&y HTTP/1.1\r\n"
            "Host: 127.0.0.1:" + std::to_string(srv.port()) + "\r\n"
            "User-Agent: crawler/1.1\r\n"
            "Accept-Encoding: gzip\r\n"
            "\r\n");
}

TEST(RequestOnWire, TargetForms) {
  test_server srv(test_server::answering([](const std::string&, int, int) { return reply(200, "OK", ""); }));
  http::client c;
  struct row {
    std::string suffix;
    std::string target;
  };
  const row rows[] = {
      {"", "/"},                 // empty path
      {"?", "/?"},               // a bare "?" is sent
      {"/p?", "/p?"},
      {"/x#only-fragment", "/x"},
      {"/q?a=%zz-not-decoded", "/q?a=%zz-not-decoded"},
  };
  for (const row& r : rows) {
    auto got = c.get(srv.base() + r.suffix);
    ASSERT_TRUE(got.ok()) << r.suffix << ": " << got.error().message;
    http_test::read_all(*got->body);
    EXPECT_EQ(testsupport::target_of(srv.requests().back()), r.target) << r.suffix;
  }
}

TEST(RequestOnWire, UserInfoGivesSortedAuthorization) {
  test_server srv(test_server::answering([](const std::string&, int, int) { return reply(200, "OK", ""); }));
  http::client c;
  auto r = c.get("http://Aladdin:open%20sesame@127.0.0.1:" + std::to_string(srv.port()) + "/");
  ASSERT_TRUE(r.ok()) << r.error().message;
  http_test::read_all(*r->body);
  // base64("Aladdin:open sesame")
  EXPECT_EQ(srv.requests().at(0),
            "GET / HTTP/1.1\r\n"
            "Host: 127.0.0.1:" + std::to_string(srv.port()) + "\r\n"
            "User-Agent: crawler/1.1\r\n"
            "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
            "Accept-Encoding: gzip\r\n"
            "\r\n");
  // A user without a password sends an empty one.
  auto u = c.get("http://bob@127.0.0.1:" + std::to_string(srv.port()) + "/");
  ASSERT_TRUE(u.ok()) << u.error().message;
  http_test::read_all(*u->body);
  EXPECT_NE(srv.requests().at(1).find("\r\nAuthorization: Basic Ym9iOg==\r\n"), std::string::npos);  // "bob:"
}

TEST(RequestOnWire, HostIsTheNameAsWritten) {
  // (Host without a port is checked in request_fields_test: it needs port 80.)
  test_server srv(test_server::answering([](const std::string&, int, int) { return reply(200, "OK", ""); }));
  http::client c;
  auto r = c.get("http://localhost:" + std::to_string(srv.port()) + "/");
  ASSERT_TRUE(r.ok()) << r.error().message;
  http_test::read_all(*r->body);
  EXPECT_NE(srv.requests().at(0).find("\r\nHost: localhost:" + std::to_string(srv.port()) + "\r\n"),
            std::string::npos);
}

TEST(RefusedBeforeSending, SchemeAndHostMessages) {
  http::client c;
  struct row {
    const char* address;
    const char* message;
  };
  const row rows[] = {
      {"mailto:someone@example.com", "Get \"mailto:someone@example.com\": unsupported protocol scheme \"mailto\""},
      {"ftp://example.com/x", "Get \"ftp://example.com/x\": unsupported protocol scheme \"ftp\""},
      {"javascript:void(0)", "Get \"javascript:void(0)\": unsupported protocol scheme \"javascript\""},
      {"/relative/only", "Get \"/relative/only\": unsupported protocol scheme \"\""},
      {"http:", "Get \"http:\": http: no Host in request URL"},
      {"https:///path", "Get \"https:///path\": http: no Host in request URL"},
      {"ftp://u:secret@example.com/", "Get \"ftp://u:***@example.com/\": unsupported protocol scheme \"ftp\""},
  };
  for (const row& r : rows) {
    auto got = c.get(r.address);
    ASSERT_FALSE(got.ok()) << r.address;
    EXPECT_EQ(got.error().message, r.message);
  }
}

TEST(RefusedBeforeSending, UnsplittableAddressGivesTheParseMessage) {
  http::client c;
  auto got = c.get("http://a b.example/%zz");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message.rfind("parse \"http://a b.example/%zz\": ", 0), 0u) << got.error().message;
}

TEST(NetworkFailures, ConnectionRefusedNamesThePeer) {
  // A port that was just bound and released has nobody listening.
  int port = 0;
  { test_server gone = answering_ok(); port = gone.port(); }
  http::client c;
  auto got = c.get("http://u:pw@127.0.0.1:" + std::to_string(port) + "/x");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "Get \"http://u:***@127.0.0.1:" + std::to_string(port) +
                                     "/x\": dial tcp 127.0.0.1:" + std::to_string(port) + ": connection refused");
}

TEST(NetworkFailures, ClosedWithoutAnswerIsNotRetriedOnANewConnection) {
  test_server srv([](testsupport::server_connection& c, int) { (void)c.read_head(); });
  http::client c;
  auto got = c.get(srv.base() + "/");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "Get \"" + srv.base() + "/\": connection closed before response");
  EXPECT_EQ(srv.connections(), 1);
}

TEST(AnswerHead, StatusProtoFieldsAndLength) {
  test_server srv(test_server::answering([](const std::string&, int, int) {
    return reply(404, "Not Found", "<h1>Not Found</h1>", "X-Thing: a\r\nx-thing: b\r\n");
  }));
  http::client c;
  auto r = c.get(srv.base() + "/missing");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->status_code, 404);
  EXPECT_EQ(r->status, "404 Not Found");
  EXPECT_EQ(r->proto, "HTTP/1.1");
  EXPECT_EQ(r->content_length, 18);
  ASSERT_EQ(r->header.size(), 3u);
  EXPECT_EQ(r->header[1].name, "X-Thing");
  EXPECT_EQ(r->header[2].name, "x-thing");
  EXPECT_EQ(r->header[2].value, "b");
  EXPECT_EQ(r->request_url.text(), srv.base() + "/missing");
  EXPECT_EQ(http_test::read_all(*r->body), "<h1>Not Found</h1>");
}

TEST(AnswerHead, InterimAnswersUpToFivePassSixFail) {
  auto interim = [](int count) {
    return test_server::answering([count](const std::string&, int, int) {
      std::string out;
      for (int i = 0; i < count; ++i) out += i % 2 ? "HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\n\r\n" : "HTTP/1.1 100 Continue\r\n\r\n";
      return out + reply(200, "OK", "final");
    });
  };
  {
    test_server srv(interim(5));
    http::client c;  // declared after the server: its pooled connection closes first
    auto r = c.get(srv.base() + "/");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->status_code, 200);
    EXPECT_EQ(http_test::read_all(*r->body), "final");
  }
  {
    test_server srv(interim(6));
    http::client c;
    auto r = c.get(srv.base() + "/");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Get \"" + srv.base() + "/\": too many 1xx responses");
  }
}

TEST(AnswerHead, HeadOverTenMebibytesFails) {
  test_server srv(test_server::answering([](const std::string&, int, int) {
    return "HTTP/1.1 200 OK\r\nX-Big: " + std::string(std::size_t{10} * 1024 * 1024, 'a') + "\r\nContent-Length: 0\r\n\r\n";
  }));
  http::client c;
  auto r = c.get(srv.base() + "/");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Get \"" + srv.base() + "/\": response head too large");
}

TEST(AnswerHead, MalformedStatusLine) {
  test_server srv(test_server::answering([](const std::string&, int, int) { return std::string("HTTP/1.1 2xx OK\r\n\r\n"); }));
  http::client c;
  auto r = c.get(srv.base() + "/");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message.rfind("Get \"" + srv.base() + "/\": malformed HTTP response: ", 0), 0u)
      << r.error().message;
}

}  // namespace
