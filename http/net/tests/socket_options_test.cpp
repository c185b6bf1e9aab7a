// Every connection the client makes carries keep-alive probes at 30 s idle
// and 30 s interval, and sends small writes at once.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "http/net/limits.h"
#include "http/net/socket.h"

namespace {

int option(int fd, int level, int name) {
  // Starts at -1, a value none of the checks expects, so a failed read cannot pass for a setting.
  int value = -1;
  socklen_t len = sizeof value;
  EXPECT_EQ(::getsockopt(fd, level, name, &value, &len), 0);
  return value;
}

TEST(SocketOptions, KeepAliveProbesAndNoDelayOnAConnectedSocket) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port stays zero, so the system picks a free one and no fixed port can clash; getsockname
  // then writes it into `a` for the connect below.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // This completes without an accept, because the kernel finishes the handshake while the
  // listener's backlog has room.
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

  EXPECT_EQ(option(fd, SOL_SOCKET, SO_KEEPALIVE), 0);  // off until the client sets it
  ASSERT_TRUE(http::net::set_connection_options(fd));
  EXPECT_EQ(option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_KEEPIDLE), 30);
  EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_KEEPINTVL), 30);
  EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_NODELAY), 1);
  // Ties the literal 30 in the checks above to the constants, so changing only the constants stops
  // this test from compiling.
  static_assert(http::net::k_keep_alive_idle.count() == 30 && http::net::k_keep_alive_interval.count() == 30);
  ::close(fd);
  ::close(listener);
}

}  // namespace
