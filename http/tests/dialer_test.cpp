#include "net/dialer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include "net/limits.h"
#include "tests/support/test_server.h"

namespace {

using http::net::endpoint;

endpoint loopback(std::uint16_t port) {
  endpoint e;
  auto* a = reinterpret_cast<sockaddr_in*>(&e.addr);
  a->sin_family = AF_INET;
  a->sin_port = htons(port);
  a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  e.len = sizeof(sockaddr_in);
  return e;
}

std::uint16_t unused_port() {
  http_test::test_server gone([](http_test::server_connection&, int) {});
  return gone.port();
}

TEST(Dialer, TriesAddressesInOrderUntilOneConnects) {
  http_test::test_server srv([](http_test::server_connection&, int) {});
  const std::uint16_t refused = unused_port();
  auto fd = http::net::connect_in_order({loopback(refused), loopback(srv.port())}, std::nullopt);
  ASSERT_TRUE(fd.ok()) << fd.error().message;

  // Every connection has keep-alive probes at 30 s and 30 s.
  int on = 0, idle = 0, interval = 0;
  socklen_t len = sizeof on;
  ASSERT_EQ(::getsockopt(fd->get(), SOL_SOCKET, SO_KEEPALIVE, &on, &len), 0);
  len = sizeof idle;
  ASSERT_EQ(::getsockopt(fd->get(), IPPROTO_TCP, TCP_KEEPIDLE, &idle, &len), 0);
  len = sizeof interval;
  ASSERT_EQ(::getsockopt(fd->get(), IPPROTO_TCP, TCP_KEEPINTVL, &interval, &len), 0);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(idle, http::net::k_keep_alive_idle.count());
  EXPECT_EQ(interval, http::net::k_keep_alive_interval.count());
}

TEST(Dialer, LastFailureIsReported) {
  const std::uint16_t a = unused_port();
  const std::uint16_t b = unused_port();
  auto fd = http::net::connect_in_order({loopback(a), loopback(b)}, std::nullopt);
  ASSERT_FALSE(fd.ok());
  EXPECT_EQ(fd.error().message, "dial tcp 127.0.0.1:" + std::to_string(b) + ": connection refused");
}

TEST(Dialer, ResolvesLiteralsAndLocalhost) {
  auto v6 = http::net::resolve("::1", "8080", std::nullopt);
  ASSERT_TRUE(v6.ok()) << v6.error().message;
  EXPECT_EQ(v6->front().text(), "[::1]:8080");
  auto local = http::net::resolve("localhost", "81", http::net::clock::now() + http::net::k_dial_timeout);
  ASSERT_TRUE(local.ok()) << local.error().message;
  EXPECT_EQ(local->front().text(), "127.0.0.1:81");
}

}  // namespace
