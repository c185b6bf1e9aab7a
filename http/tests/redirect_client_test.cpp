// Redirects against loopback servers: the chain, its limit, Location
// problems, the fields of each hop and the drain of redirect bodies.

#include <gtest/gtest.h>

#include "http/client.h"
#include "tests/support/server/replies.h"
#include "tests/support/server/test_server.h"
#include "http/tests/support/read_all.h"

namespace {

using testsupport::reply;
using testsupport::target_of;
using testsupport::test_server;

std::string field_line(const std::string& head, std::string_view name) {
  auto at = head.find("\r\n" + std::string(name) + ": ");
  if (at == std::string::npos) return {};
  auto end = head.find("\r\n", at + 2);
  return head.substr(at + 2, end - at - 2);
}

TEST(Redirects, NineRedirectsThenOkMakeTenRequests) {
  test_server srv(test_server::answering([](const std::string& head, int, int) {
    std::string t = target_of(head);
    int n = std::stoi(t.substr(1));
    if (n < 9) return reply(302, "Found", "", "Location: /" + std::to_string(n + 1) + "\r\n");
    return reply(200, "OK", "end");
  }));
  http::client c;
  auto r = c.get(srv.base() + "/0");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->status_code, 200);
  EXPECT_EQ(r->request_url.text(), srv.base() + "/9");
  EXPECT_EQ(http_test::read_all(*r->body), "end");
  EXPECT_EQ(srv.requests().size(), 10u);
  EXPECT_EQ(srv.connections(), 1);  // empty redirect bodies are drained and the connection reused
}

TEST(Redirects, TenthRedirectFailsWithTheLocationAsReceived) {
  test_server srv(test_server::answering([](const std::string& head, int, int) {
    int n = std::stoi(target_of(head).substr(1));
    return reply(301, "Moved Permanently", "", "Location: /" + std::to_string(n + 1) + "?a=%zz b\r\n");
  }));
  http::client c;
  auto r = c.get(srv.base() + "/0");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "Get \"/10?a=%zz b\": stopped after 10 redirects");
  EXPECT_EQ(srv.requests().size(), 10u);
}

TEST(Redirects, MissingOrEmptyLocationIsTheResponseWithItsBodyOpen) {
  test_server srv(test_server::answering([](const std::string& head, int, int) {
    if (target_of(head) == "/none") return reply(302, "Found", "body of 302");
    return reply(302, "Found", "empty location", "Location: \r\n");
  }));
  http::client c;
  for (const char* path : {"/none", "/empty"}) {
    auto r = c.get(srv.base() + path);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->status_code, 302);
    EXPECT_EQ(r->request_url.text(), srv.base() + path);
    EXPECT_EQ(http_test::read_all(*r->body), path == std::string("/none") ? "body of 302" : "empty location");
  }
  EXPECT_EQ(srv.requests().size(), 2u);
}

TEST(Redirects, UnreadableLocationFailsTheFetch) {
  test_server srv(test_server::answering([](const std::string&, int, int) {
    return reply(307, "Temporary Redirect", "", "Location: http://[::1\r\n");
  }));
  http::client c;
  auto r = c.get("http://joe:pw@127.0.0.1:" + std::to_string(srv.port()) + "/start");
  ASSERT_FALSE(r.ok());
  // The hop's address is shown redacted; the split failure follows verbatim.
  const std::string prefix = "Get \"http://joe:***@127.0.0.1:" + std::to_string(srv.port()) +
                             "/start\": failed to parse Location header \"http://[::1\": parse \"http://[::1\": ";
  EXPECT_EQ(r.error().message.substr(0, prefix.size()), prefix) << r.error().message;
  EXPECT_EQ(srv.requests().size(), 1u);
}

TEST(Redirects, RefererAndAuthorizationAcrossHops) {
  test_server srv(test_server::answering([](const std::string& head, int, int) {
    const std::string t = target_of(head);
    if (t == "/one") return reply(302, "Found", "", "Location: /two?q#frag\r\n");
    if (t == "/two?q") return reply(303, "See Other", "", "Location: http://ann:pw2@" + field_line(head, "Host").substr(6) + "/three\r\n");
    if (t == "/three") return reply(308, "Permanent Redirect", "", "Location: /four\r\n");
    return reply(200, "OK", "done");
  }));
  const std::string hostport = "127.0.0.1:" + std::to_string(srv.port());
  http::client c;
  auto r = c.get("http://bob:pw1@" + hostport + "/one");
  ASSERT_TRUE(r.ok()) << r.error().message;
  http_test::read_all(*r->body);
  auto heads = srv.requests();
  ASSERT_EQ(heads.size(), 4u);
  // First hop: its own user information, no Referer.
  EXPECT_EQ(field_line(heads[0], "Authorization"), "Authorization: Basic Ym9iOnB3MQ==");
  EXPECT_EQ(field_line(heads[0], "Referer"), "");
  // A relative Location keeps the user information of the address it is
  // resolved against, so Authorization comes again; the Referer drops "bob:pw1@".
  EXPECT_EQ(field_line(heads[1], "Authorization"), "Authorization: Basic Ym9iOnB3MQ==");
  EXPECT_EQ(field_line(heads[1], "Referer"), "Referer: http://" + hostport + "/one");
  // The Referer never carries the previous address's fragment.
  EXPECT_EQ(field_line(heads[2], "Authorization"), "Authorization: Basic YW5uOnB3Mg==");
  EXPECT_EQ(field_line(heads[2], "Referer"), "Referer: http://" + hostport + "/two?q");
  // The next address's own user information, from the absolute Location.
  EXPECT_EQ(field_line(heads[3], "Authorization"), "Authorization: Basic YW5uOnB3Mg==");
  EXPECT_EQ(field_line(heads[3], "Referer"), "Referer: http://" + hostport + "/three");
  // The exact order of the own fields: Authorization before Referer.
  EXPECT_LT(heads[3].find("\r\nAuthorization: "), heads[3].find("\r\nReferer: "));
  EXPECT_EQ(r->request_url.text(), "http://ann:pw2@" + hostport + "/four");
}

TEST(Redirects, SmallBodiesAreDrainedForReuseLargeOnesAreNot) {
  // Per path: the redirect body and whether it is framed by length.
  struct row {
    std::string name;
    std::size_t size;
    bool chunked;
    int connections;  // connections used by the fetch: 1 when the body was drained
  };
  const row rows[] = {
      {"length-2048", 2048, false, 1},
      {"length-2049", 2049, false, 2},  // announced length above the limit: not read at all
      {"chunked-2048", 2048, true, 1},
      {"chunked-2049", 2049, true, 2},  // no length: read for 2048 bytes, then given up
  };
  for (const row& r : rows) {
    test_server srv(test_server::answering([&r](const std::string& head, int, int) {
      if (target_of(head) == "/end") return reply(200, "OK", "end");
      const std::string body(r.size, 'x');
      if (!r.chunked) return reply(302, "Found", body, "Location: /end\r\n");
      char size[32];
      std::snprintf(size, sizeof size, "%zx", r.size);
      return "HTTP/1.1 302 Found\r\nLocation: /end\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) +
             "\r\n" + body + "\r\n0\r\n\r\n";
    }));
    http::client c;
    auto got = c.get(srv.base() + "/start");
    ASSERT_TRUE(got.ok()) << r.name << ": " << got.error().message;
    EXPECT_EQ(http_test::read_all(*got->body), "end") << r.name;
    EXPECT_EQ(srv.connections(), r.connections) << r.name;
  }
}

}  // namespace
