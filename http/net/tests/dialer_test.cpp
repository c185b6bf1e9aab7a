/*
 * Dials real loopback sockets to check the order of addresses, the reason reported, deadlines, the
 * race between two families, and name lookup. A refused connect comes from the port of a server
 * that has already gone; a hanging one comes from `black_hole`, a listener that accepts nothing.
 * The race tests put an IPv6 address first, which makes IPv6 the first family, so they need IPv6
 * on the loopback interface.
 */
#include "http/net/dialer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <netinet/in.h>
#include <unistd.h>
#include <vector>
#include <netinet/tcp.h>

#include "http/net/limits.h"
#include "tests/support/server/test_server.h"

namespace {

using http::net::endpoint;

// An IPv4 loopback address in network byte order. `black_hole` passes port 0 to have bind choose a
// free port.
endpoint loopback(std::uint16_t port) {
  endpoint e;
  auto* a = reinterpret_cast<sockaddr_in*>(&e.addr);
  a->sin_family = AF_INET;
  a->sin_port = htons(port);
  a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  e.len = sizeof(sockaddr_in);
  return e;
}

// The port is read before `gone` is destroyed on return. After that nothing should be listening
// there, so a connect is refused at once rather than left hanging.
std::uint16_t unused_port() {
  testsupport::test_server gone([](testsupport::server_connection&, int) {});
  return gone.port();
}

TEST(Dialer, TriesAddressesInOrderUntilOneConnects) {
  testsupport::test_server srv([](testsupport::server_connection&, int) {});
  const std::uint16_t refused = unused_port();
  // The first address is refused, so this succeeds only by moving on to the second.
  auto fd = http::net::connect_in_order({loopback(refused), loopback(srv.port())}, std::nullopt);
  ASSERT_TRUE(fd.ok()) << fd.error().message;

  // Every connection has keep-alive probes at 30 s and 30 s.
  int on = 0, idle = 0, interval = 0;
  socklen_t len = sizeof on;
  ASSERT_EQ(::getsockopt(fd->get(), SOL_SOCKET, SO_KEEPALIVE, &on, &len), 0);
  // getsockopt writes the size it used back into `len`, so it is set again before each call.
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
  // Both ports refuse; the message must name `b`, the last one tried, not `a`.
  EXPECT_EQ(fd.error().message, "dial tcp 127.0.0.1:" + std::to_string(b) + ": connection refused");
}

endpoint loopback6(std::uint16_t port) {
  endpoint e;
  auto* a = reinterpret_cast<sockaddr_in6*>(&e.addr);
  a->sin6_family = AF_INET6;
  a->sin6_port = htons(port);
  a->sin6_addr = in6addr_loopback;
  e.len = sizeof(sockaddr_in6);
  return e;
}

std::uint16_t unused_port6() {
  testsupport::test_server gone([](testsupport::server_connection&, int) {}, nullptr, /*ipv6=*/true);
  return gone.port();
}

/// A listener whose accept queue is full: it drops further SYNs, so a
/// connect to it waits until its deadline.
class black_hole {
 public:
  explicit black_hole(bool v6) {
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    to_ = v6 ? loopback6(0) : loopback(0);
    // A failed step leaves `full_` false, which the tests check through `full()`. Port 0 is
    // replaced in `to_` by the real one through getsockname below, and the backlog of 0 asks for
    // the shortest queue, so few connections fill it.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&to_.addr), to_.len) != 0 || ::listen(fd_, 0) != 0) return;
    socklen_t len = to_.len;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&to_.addr), &len);
    // Fill the queue; bounded in count, each attempt bounded in time.
    for (int i = 0; i < 8; ++i) {
      auto fd = http::net::connect_in_order({to_}, http::net::clock::now() + std::chrono::milliseconds(300));
      if (!fd.ok()) {
        // Only a timeout at this very address proves the queue is full. Another error, or eight
        // connects that all succeed, leaves `full_` false.
        full_ = fd.error().message == std::string("dial tcp ") + to_.text() + ": timed out";
        return;
      }
      // Nothing accepts these connections, so each one goes on taking up a place in the queue.
      queued_.push_back(std::move(fd).value());
    }
  }
  ~black_hole() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same `fd_` a second time.
  black_hole(const black_hole&) = delete;
  black_hole& operator=(const black_hole&) = delete;

  /// True once a connect to it was seen to wait until its deadline.
  bool full() const { return full_; }
  const endpoint& at() const { return to_; }

 private:
  int fd_ = -1;
  endpoint to_;
  bool full_ = false;
  // Held open for as long as the listener is in use, to keep the queue full.
  std::vector<http::net::socket_fd> queued_;
};

TEST(Dialer, ConnectGivesUpAtItsDeadline) {
  // Making the black hole hits the deadline (30 s in the client, short here).
  black_hole hole(false);
  EXPECT_TRUE(hole.full());
  // With a single address there is no second family to fall back on, so only the 100 ms deadline
  // can end the race.
  auto fd = http::net::connect_racing({hole.at()}, http::net::clock::now() + std::chrono::milliseconds(100));
  ASSERT_FALSE(fd.ok());
  EXPECT_EQ(fd.error().message, std::string("dial tcp ") + hole.at().text() + ": timed out");
}

TEST(DialerRace, SecondFamilyJoinsWhenTheFirstHangs) {
  black_hole hole(/*v6=*/true);
  ASSERT_TRUE(hole.full());
  testsupport::test_server srv([](testsupport::server_connection&, int) {});
  // The IPv6 attempt neither connects nor fails, so the first family is never exhausted, and the
  // IPv4 attempt begins only when `k_fallback_delay` has passed.
  auto fd = http::net::connect_racing({hole.at(), loopback(srv.port())},
                                      http::net::clock::now() + http::net::k_dial_timeout);
  ASSERT_TRUE(fd.ok()) << fd.error().message;
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  ASSERT_EQ(::getpeername(fd->get(), reinterpret_cast<sockaddr*>(&peer), &len), 0);
  // The socket must belong to the family that joined late.
  EXPECT_EQ(peer.ss_family, AF_INET);
}

TEST(DialerRace, SecondFamilyAtOnceWhenTheFirstFails) {
  testsupport::test_server srv([](testsupport::server_connection&, int) {});
  // Two refusals use up the IPv6 addresses, which lets IPv4 start without waiting for the fallback
  // delay.
  auto fd = http::net::connect_racing({loopback6(unused_port6()), loopback6(unused_port6()), loopback(srv.port())},
                                      std::nullopt);
  ASSERT_TRUE(fd.ok()) << fd.error().message;
}

TEST(DialerRace, FirstFamilyInOrderAndItsReasonWhenAllFail) {
  testsupport::test_server srv([](testsupport::server_connection&, int) {}, nullptr, /*ipv6=*/true);
  // The first family's first address is refused, its second one connects.
  auto fd = http::net::connect_racing({loopback6(unused_port6()), loopback(unused_port()), loopback6(srv.port())},
                                      std::nullopt);
  ASSERT_TRUE(fd.ok()) << fd.error().message;
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  ASSERT_EQ(::getpeername(fd->get(), reinterpret_cast<sockaddr*>(&peer), &len), 0);
  // The race groups addresses by family, so the second IPv6 address follows the first although an
  // IPv4 one stands between them in the list. Only the IPv6 server is listening, so the peer must
  // be IPv6.
  EXPECT_EQ(peer.ss_family, AF_INET6);

  const std::uint16_t v6 = unused_port6();
  auto none = http::net::connect_racing({loopback6(v6), loopback(unused_port())}, std::nullopt);
  ASSERT_FALSE(none.ok());
  // Both families fail here, and the first family's error is the one returned even though the
  // second was tried after it.
  EXPECT_EQ(none.error().message, "dial tcp [::1]:" + std::to_string(v6) + ": connection refused");
}

TEST(Dialer, ResolvesLiteralsAndLocalhost) {
  auto v6 = http::net::resolve("::1", "8080", std::nullopt);
  ASSERT_TRUE(v6.ok()) << v6.error().message;
  // A literal address takes the same path as a name; the brackets are added when the endpoint is
  // written as text.
  EXPECT_EQ(v6->front().text(), "[::1]:8080");
  auto local = http::net::resolve("localhost", "81", http::net::clock::now() + http::net::k_dial_timeout);
  ASSERT_TRUE(local.ok()) << local.error().message;
  EXPECT_EQ(local->front().text(), "127.0.0.1:81");
}

}  // namespace
