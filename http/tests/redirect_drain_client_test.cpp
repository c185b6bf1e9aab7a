// The drain of gzip-encoded redirect bodies goes by the body as it came off
// the wire: the length the answer announced decides whether it is read at
// all, and at most the drain limit of its undecoded bytes is read.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "http/client.h"
#include "http/tests/support/flood_server.h"
#include "tests/support/server/replies.h"
#include "tests/support/server/test_server.h"
#include "http/tests/support/read_all.h"

namespace {

using http_test::flood_server;
using testsupport::reply;
using testsupport::server_connection;
using testsupport::target_of;
using testsupport::test_server;

const std::string k_empty_member = testsupport::gzip("");  // 20 bytes that decode to nothing

std::string repeated(const std::string& unit, std::size_t at_least) {
  std::string out;
  while (out.size() < at_least) out += unit;
  return out;
}

std::string as_chunk(const std::string& data) {
  char line[32];
  std::snprintf(line, sizeof line, "%zx\r\n", data.size());
  return line + data + "\r\n";
}

TEST(RedirectDrain, GzipBodiesAreDrainedByTheirWireSize) {
  struct row {
    std::string name;
    std::string redirect;  // the whole 302
    int connections;       // 1 when the body was drained to its end and the connection reused
  };
  const std::string small = testsupport::gzip("moved");
  // Decodes to nothing, but its wire bytes pass the drain limit.
  const std::string big_nothing = repeated(k_empty_member, 2100);
  const std::string gzip_fields = "Location: /end\r\nContent-Encoding: gzip\r\n";
  const row rows[] = {
      {"small, by length", reply(302, "Found", small, gzip_fields), 1},
      {"above the limit on the wire, by length", reply(302, "Found", big_nothing, gzip_fields), 2},
      {"small, chunked",
       "HTTP/1.1 302 Found\r\n" + gzip_fields + "Transfer-Encoding: chunked\r\n\r\n" + as_chunk(small) + "0\r\n\r\n", 1},
      {"above the limit on the wire, chunked",
       "HTTP/1.1 302 Found\r\n" + gzip_fields + "Transfer-Encoding: chunked\r\n\r\n" + as_chunk(big_nothing) +
           "0\r\n\r\n",
       2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    test_server srv(test_server::answering([&r](const std::string& head, int, int) {
      if (target_of(head) == "/end") return reply(200, "OK", "end");
      return r.redirect;
    }));
    http::client c;
    auto got = c.get(srv.base() + "/start");
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(http_test::read_all(*got->body), "end");
    EXPECT_EQ(srv.connections(), r.connections);
  }
}

TEST(RedirectDrain, EndlessGzipOfEmptyMembersIsGivenUpAfterTheDrainLimit) {
  // Chunks of empty members for ever: nothing ever decodes, so only a count
  // of wire bytes ends the drain.
  flood_server srv(
      "HTTP/1.1 302 Found\r\nLocation: /end\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n",
      as_chunk(k_empty_member), reply(200, "OK", "end"));
  http::client c;
  auto got = c.get(srv.base() + "/start");
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(http_test::read_all(*got->body), "end");
  EXPECT_EQ(srv.connections(), 2);
  for (int i = 0; i < 200 && !srv.client_left(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(srv.client_left());
}

TEST(RedirectDrain, LargeAnnouncedGzipBodyIsNotWaitedFor) {
  // A length far above the limit and then silence: the next hop goes at
  // once rather than after the silence bound. The server's own wait for the
  // close is bounded too (its read gives up after 10 s), and the client's
  // silence bound is well above that, so a client that waited for the body
  // is seen to leave only when the server gave up.
  std::atomic<bool> closed_by_client{false};
  test_server srv([&](server_connection& c, int index) {
    auto head = c.read_head();
    if (!head) return;
    if (index > 0 || target_of(*head) == "/end") {
      c.write(reply(200, "OK", "end"));
      (void)c.read_some();
      return;
    }
    c.write(
        "HTTP/1.1 302 Found\r\nLocation: /end\r\nContent-Encoding: gzip\r\nContent-Length: 100000000\r\n\r\n" +
        k_empty_member.substr(0, 10));
    const auto start = std::chrono::steady_clock::now();
    const bool ended = c.read_some().empty();
    closed_by_client = ended && std::chrono::steady_clock::now() - start < std::chrono::seconds(5);
  });
  http::client_options o;
  o.read_idle_timeout = std::chrono::seconds(60);
  http::client c(o);
  auto got = c.get(srv.base() + "/start");
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(http_test::read_all(*got->body), "end");
  for (int i = 0; i < 500 && !closed_by_client; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(closed_by_client);
}

}  // namespace
