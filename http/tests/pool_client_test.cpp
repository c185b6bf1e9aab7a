// Connection reuse against loopback servers: keep-alive, the idle limits,
// and the one resend after a reused connection failed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "http/client.h"
#include "http/tests/support/client_access.h"
#include "tests/support/server/replies.h"
#include "tests/support/server/test_server.h"
#include "http/tests/support/read_all.h"

namespace {

using testsupport::reply;
using testsupport::test_server;

TEST(Reuse, KeepAliveConnectionCarriesLaterFetches) {
  test_server srv(test_server::answering([](const std::string&, int, int) { return reply(200, "OK", "page"); }));
  http::client c;
  for (int i = 0; i < 5; ++i) {
    auto r = c.get(srv.base() + "/" + std::to_string(i));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(http_test::read_all(*r->body), "page");
  }
  EXPECT_EQ(srv.connections(), 1);
  EXPECT_EQ(srv.requests().size(), 5u);
}

TEST(Reuse, NotReusedWhenTheBodyIsNotFinishedOrTheServerSaysClose) {
  test_server srv(test_server::answering([](const std::string& head, int, int) {
    if (testsupport::target_of(head) == "/close") return reply(200, "OK", "bye", "Connection: close\r\n");
    return reply(200, "OK", std::string(5000, 'p'));
  }));
  http::client c;
  {
    auto r = c.get(srv.base() + "/big");  // closed after one read: the connection is dropped
    ASSERT_TRUE(r.ok()) << r.error().message;
    char buf[10];
    (void)r->body->read(buf, sizeof buf);
    ASSERT_TRUE(r->body->close().ok());
    auto after = r->body->read(buf, sizeof buf);
    EXPECT_EQ(after.st, base::read_result::status::eof);  // a closed body reads as its end
    EXPECT_EQ(after.n, 0u);
  }
  {
    auto r = c.get(srv.base() + "/close");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(http_test::read_all(*r->body), "bye");
  }
  auto r = c.get(srv.base() + "/again");
  ASSERT_TRUE(r.ok()) << r.error().message;
  http_test::read_all(*r->body);
  EXPECT_EQ(srv.connections(), 3);
}

TEST(Reuse, AtMostTwoIdleConnectionsPerDestination) {
  test_server srv(test_server::answering([](const std::string&, int, int) { return reply(200, "OK", "x"); }));
  http::client c;
  {
    // Three bodies open at once need three connections.
    std::vector<http::response> open;
    for (int i = 0; i < 3; ++i) {
      auto r = c.get(srv.base() + "/");
      ASSERT_TRUE(r.ok()) << r.error().message;
      open.push_back(std::move(r).value());
    }
    for (auto& r : open) EXPECT_EQ(http_test::read_all(*r.body), "x");
  }
  EXPECT_EQ(srv.connections(), 3);
  // Only two of them were kept: three more open bodies need one new connection.
  std::vector<http::response> again;
  for (int i = 0; i < 3; ++i) {
    auto r = c.get(srv.base() + "/");
    ASSERT_TRUE(r.ok()) << r.error().message;
    again.push_back(std::move(r).value());
  }
  EXPECT_EQ(srv.connections(), 4);
}

TEST(Reuse, IdleConnectionClosedByTheServerIsNotUsed) {
  test_server srv([](testsupport::server_connection& c, int) {
    auto head = c.read_head();
    if (head) c.write(reply(200, "OK", "once"));
    // then close: the idle connection in the pool is dead
  });
  http::client c;
  auto first = c.get(srv.base() + "/");
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(http_test::read_all(*first->body), "once");
  // Whether the server's close has arrived when the pool is asked (the idle
  // connection is then dropped) or not (the request fails on it before any
  // answer byte and is sent again), the fetch succeeds on a new connection.
  auto second = c.get(srv.base() + "/");
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(http_test::read_all(*second->body), "once");
  EXPECT_EQ(srv.connections(), 2);
}

TEST(Reuse, IdleConnectionClosesAtItsLifetimeWhileAnotherFetchRuns) {
  // The first server's connection goes idle in the pool. The second server
  // holds its answer until the first has seen that connection end (for 5 s
  // at most, well within the first's 10 s read limit), and says which came
  // first: the close must not wait for the second fetch to end.
  using namespace std::chrono_literals;
  const auto lifetime = 200ms;
  std::atomic<bool> idle_closed{false};
  std::atomic<std::chrono::steady_clock::duration> idle_for{};
  test_server first([&](testsupport::server_connection& c, int) {
    if (!c.read_head()) return;
    // Taken before the answer goes out: the client can read it and pool the
    // connection before this thread runs again.
    const auto answered = std::chrono::steady_clock::now();
    c.write(reply(200, "OK", "first"));
    if (c.read_some().empty()) {  // keep-alive: nothing more comes, then the end
      idle_for = std::chrono::steady_clock::now() - answered;
      idle_closed = true;
    }
  });
  test_server second(test_server::answering([&](const std::string&, int, int) {
    for (int i = 0; i < 500 && !idle_closed; ++i) std::this_thread::sleep_for(10ms);
    return reply(200, "OK", idle_closed ? "after the close" : "before the close");
  }));
  auto c = http::detail::client_access::with_idle_lifetime({}, lifetime);
  auto a = c->get(first.base() + "/");
  ASSERT_TRUE(a.ok()) << a.error().message;
  EXPECT_EQ(http_test::read_all(*a->body), "first");
  auto b = c->get(second.base() + "/");
  ASSERT_TRUE(b.ok()) << b.error().message;
  EXPECT_EQ(http_test::read_all(*b->body), "after the close");
  EXPECT_GE(idle_for.load(), lifetime);  // not before its time
  EXPECT_EQ(first.connections(), 1);
}

TEST(Resend, ReusedConnectionResetBeforeAnyAnswerByteIsSentOnceMore) {
  test_server srv([](testsupport::server_connection& c, int index) {
    if (index == 0) {
      // Answer once, then take the next request and reset without a word.
      if (!c.read_head()) return;
      c.write(reply(200, "OK", "first"));
      if (!c.read_head()) return;
      c.reset();
      return;
    }
    if (c.read_head()) c.write(reply(200, "OK", "second"));
  });
  http::client c;
  auto a = c.get(srv.base() + "/a");
  ASSERT_TRUE(a.ok()) << a.error().message;
  EXPECT_EQ(http_test::read_all(*a->body), "first");
  auto b = c.get(srv.base() + "/b");
  ASSERT_TRUE(b.ok()) << b.error().message;
  EXPECT_EQ(http_test::read_all(*b->body), "second");
  EXPECT_EQ(srv.connections(), 2);
  ASSERT_EQ(srv.requests().size(), 3u);  // "/b" was sent twice
  EXPECT_EQ(testsupport::target_of(srv.requests()[1]), "/b");
  EXPECT_EQ(testsupport::target_of(srv.requests()[2]), "/b");
}

TEST(Resend, NotAfterPartOfTheAnswerArrived) {
  test_server srv([](testsupport::server_connection& c, int index) {
    if (index != 0) {
      if (c.read_head()) c.write(reply(200, "OK", "should not be asked"));
      return;
    }
    if (!c.read_head()) return;
    c.write(reply(200, "OK", "first"));
    if (!c.read_head()) return;
    c.write("HTTP/1.1 200 OK\r\nContent-");  // then an orderly close
  });
  http::client c;
  auto a = c.get(srv.base() + "/a");
  ASSERT_TRUE(a.ok()) << a.error().message;
  http_test::read_all(*a->body);
  auto b = c.get(srv.base() + "/b");
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().message, "Get \"" + srv.base() + "/b\": unexpected EOF");
  EXPECT_EQ(srv.connections(), 1);
}

}  // namespace
