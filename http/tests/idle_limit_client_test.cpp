// The read-idle limit: a connected server that goes silent fails the fetch
// or the body read, while one that keeps sending is never cut off. The
// limit is shortened here; the five-minute default is checked as a value.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "http/client.h"
#include "http/net/limits.h"
#include "tests/support/server/test_server.h"
#include "http/tests/support/read_all.h"

namespace {

using namespace std::chrono_literals;
using testsupport::test_server;

http::client short_limit_client() { return http::client(http::client_options{.read_idle_timeout = 300ms}); }

TEST(ReadIdleLimit, DefaultIsFiveMinutes) {
  EXPECT_EQ(http::client_options{}.read_idle_timeout, std::chrono::milliseconds(5min));
  EXPECT_EQ(http::net::k_read_idle_timeout, std::chrono::milliseconds(5min));
}

TEST(ReadIdleLimit, SilentServerFailsTheFetchWithTheTimeout) {
  // Reads the request, then says nothing until the client gives up.
  test_server srv([](testsupport::server_connection& c, int) {
    (void)c.read_head();
    (void)c.read_some();
  });
  auto c = short_limit_client();
  auto got = c.get(srv.base() + "/silent");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "Get \"" + srv.base() + "/silent\": read tcp 127.0.0.1:" +
                                     std::to_string(srv.port()) + ": timed out");
  EXPECT_EQ(srv.connections(), 1);  // a new connection is not retried
}

TEST(ReadIdleLimit, BodyThatStopsMidwayFailsItsReadAfterTheBytesSent) {
  test_server srv([](testsupport::server_connection& c, int) {
    (void)c.read_head();
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst part");
    (void)c.read_some();
  });
  auto c = short_limit_client();
  auto got = c.get(srv.base() + "/");
  ASSERT_TRUE(got.ok()) << got.error().message;
  std::string error;
  EXPECT_EQ(http_test::read_all(*got->body, &error), "first part");
  EXPECT_EQ(error, "read tcp 127.0.0.1:" + std::to_string(srv.port()) + ": timed out");
}

TEST(ReadIdleLimit, ServerThatKeepsSendingIsNotCutOff) {
  // Twenty pieces 50 ms apart take three times the limit in all; each gap is
  // far below it.
  constexpr int k_pieces = 20;
  test_server srv([](testsupport::server_connection& c, int) {
    (void)c.read_head();
    c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(k_pieces) + "\r\n\r\n");
    for (int i = 0; i < k_pieces; ++i) {
      std::this_thread::sleep_for(50ms);
      if (!c.write("x")) return;
    }
  });
  auto c = short_limit_client();
  auto got = c.get(srv.base() + "/");
  ASSERT_TRUE(got.ok()) << got.error().message;
  std::string error;
  EXPECT_EQ(http_test::read_all(*got->body, &error, 1), std::string(k_pieces, 'x'));
  EXPECT_EQ(error, "");
}

TEST(ReadIdleLimit, ZeroMeansNoLimit) {
  // With no limit, a pause longer than the short limit above is waited out.
  test_server srv([](testsupport::server_connection& c, int) {
    (void)c.read_head();
    std::this_thread::sleep_for(600ms);
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  });
  http::client c(http::client_options{.read_idle_timeout = 0ms});
  auto got = c.get(srv.base() + "/");
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(http_test::read_all(*got->body), "ok");
}

}  // namespace
