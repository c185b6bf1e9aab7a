/*
 * Reads and writes on a connected socket, trying the system call first and waiting in `wait_ready`
 * only when it would block. Each wait is bounded by the idle limit, and errors name the peer.
 */
#include "http/net/tcp_stream.h"

#include <cerrno>
#include <sys/socket.h>

#include "base/errno_text.h"
#include "base/stream_errors.h"
#include "http/net/limits.h"

namespace http::net {

deadline read_deadline(std::chrono::milliseconds idle_limit) noexcept {
  // A limit of zero means no limit: the wait then has no deadline.
  if (idle_limit.count() == 0) return std::nullopt;
  return clock::now() + idle_limit;
}

base::result<std::size_t> tcp_stream::read_some(char* buf, std::size_t cap) noexcept {
  // Taken once per call, so signals and wakeups that bring no data do not extend the wait.
  const deadline limit = read_deadline(idle_limit_);
  for (;;) {
    ssize_t n = ::recv(fd_.get(), buf, cap, 0);
    // Zero is passed on as a count, not an error; for a non-empty buffer it means the peer has
    // ended its sending side.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      return base::errno_error("read tcp " + peer_, errno);
    }
    switch (wait_ready(fd_.get(), readiness::readable, limit)) {
      case wait_status::ready: break;
      case wait_status::timed_out: return base::timed_out("read tcp " + peer_);
      case wait_status::failed: return base::errno_error("read tcp " + peer_, errno);
    }
  }
}

base::result<void> tcp_stream::write_all(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a peer that closed must not kill the process with SIGPIPE.
    ssize_t n = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return base::errno_error("write tcp " + peer_, errno);
    }
    // The deadline starts afresh at each wait, so a large write may take longer than the idle
    // limit in total, as long as the socket keeps accepting bytes.
    if (wait_ready(fd_.get(), readiness::writable, read_deadline(idle_limit_)) != wait_status::ready) {
      return base::timed_out("write tcp " + peer_);
    }
  }
  return {};
}

bool tcp_stream::idle_unusable() noexcept { return has_pending_input(fd_.get()); }

}  // namespace http::net
