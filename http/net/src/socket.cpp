/*
 * Owns socket descriptors, waits on them with a deadline, and sets their options. A `socket_fd`
 * holds -1 when it owns nothing, and moving or releasing one leaves it so, which keeps a
 * descriptor from being closed twice. The functions that take a plain `int` borrow it and leave it
 * open.
 */
#include "http/net/socket.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "http/net/limits.h"

namespace http::net {

socket_fd& socket_fd::operator=(socket_fd&& other) noexcept {
  if (this != &other) {
    // Without the self-move check above, this would close the very descriptor being kept.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

socket_fd::~socket_fd() {
  if (fd_ >= 0) ::close(fd_);
}

int socket_fd::release() noexcept {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

wait_status wait_ready(int fd, readiness what, const deadline& limit) noexcept {
  pollfd p{};
  p.fd = fd;
  p.events = what == readiness::readable ? POLLIN : POLLOUT;
  for (;;) {
    int timeout_ms = -1;
    if (limit) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*limit - clock::now()).count();
      if (left <= 0) return wait_status::timed_out;
      // Round up so that a wait never ends just before its deadline.
      timeout_ms = left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left) + 1;
    }
    int n = ::poll(&p, 1, timeout_ms);
    if (n > 0) return wait_status::ready;  // POLLERR/POLLHUP: the next call reports why
    if (n == 0) {
      if (limit && clock::now() >= *limit) return wait_status::timed_out;
      continue;
    }
    if (errno != EINTR) return wait_status::failed;
  }
}

bool set_non_blocking(int fd) noexcept {
  int flags = ::fcntl(fd, F_GETFL, 0);
  // F_SETFL replaces the file status flags, so the present ones are read first and kept.
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool set_connection_options(int fd) noexcept {
  int on = 1;
  int idle = static_cast<int>(k_keep_alive_idle.count());
  int interval = static_cast<int>(k_keep_alive_interval.count());
  return ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

bool has_pending_input(int fd) noexcept {
  pollfd p{};
  p.fd = fd;
  p.events = POLLIN;
  int n = ::poll(&p, 1, 0);
  return n != 0;  // readable, hung up, or poll failed: none of them is a usable idle connection
}

std::string lower_initial(std::string text) {
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  // A second capital marks an acronym, which stays as it is: "Name or service" becomes "name or
  // service", but "TCP error" is unchanged.
  if (!text.empty() && upper(text[0]) && (text.size() == 1 || !upper(text[1]))) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace http::net
