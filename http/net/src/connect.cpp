// Connection attempts: one at a time, or two address families racing.

#include <algorithm>
#include <cerrno>
#include <optional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "base/errno_text.h"
#include "base/stream_errors.h"
#include "http/net/dialer.h"
#include "http/net/limits.h"

namespace http::net {

namespace {

base::error attempt_error(const endpoint& e, int err) { return base::errno_error("dial tcp " + e.text(), err); }

base::error attempt_timeout(const endpoint& e) { return base::timed_out("dial tcp " + e.text()); }

/// A non-blocking connect begun on `e`: `connected` when it completed at
/// once, else in progress (wait for writable, then `attempt_outcome`).
base::result<socket_fd> begin_attempt(const endpoint& e, bool& connected) {
  connected = false;
  socket_fd fd(::socket(e.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!fd.valid()) return attempt_error(e, errno);
  if (!set_connection_options(fd.get())) return attempt_error(e, errno);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&e.addr), e.len) == 0) {
    connected = true;
    return fd;
  }
  if (errno != EINPROGRESS && errno != EINTR) return attempt_error(e, errno);
  return fd;
}

/// The result of an attempt whose socket became writable.
base::result<void> attempt_outcome(const endpoint& e, const socket_fd& fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) return attempt_error(e, err);
  return {};
}

/// One family's addresses, tried one after another.
struct lane {
  std::vector<const endpoint*> todo;
  std::size_t next = 0;
  socket_fd pending;                // the attempt in flight, if any
  const endpoint* pending_to = nullptr;
  std::optional<base::error> last;  // its latest failure
  bool started = false;

  bool exhausted() const { return !pending.valid() && next >= todo.size(); }

  /// Begins attempts until one is in flight or connected; returns the
  /// connected socket when one completes at once.
  std::optional<socket_fd> advance() {
    started = true;
    while (!pending.valid() && next < todo.size()) {
      const endpoint* e = todo[next++];
      bool connected = false;
      auto fd = begin_attempt(*e, connected);
      if (!fd) {
        last = std::move(fd).error();
        continue;
      }
      if (connected) return std::move(fd).value();
      pending = std::move(fd).value();
      pending_to = e;
    }
    return std::nullopt;
  }

  /// The pending attempt became writable: its socket when it connected.
  std::optional<socket_fd> settle() {
    auto outcome = attempt_outcome(*pending_to, pending);
    if (outcome) {
      pending_to = nullptr;
      return std::move(pending);
    }
    last = std::move(outcome).error();
    pending = socket_fd();
    pending_to = nullptr;
    return advance();
  }
};

}  // namespace

base::result<socket_fd> connect_in_order(const std::vector<endpoint>& endpoints, const deadline& limit) {
  base::error last("dial tcp: no address to try");
  for (const endpoint& e : endpoints) {
    bool connected = false;
    auto fd = begin_attempt(e, connected);
    if (fd && !connected) {
      switch (wait_ready(fd->get(), readiness::writable, limit)) {
        case wait_status::ready:
          if (auto outcome = attempt_outcome(e, *fd); !outcome) fd = std::move(outcome).error();
          break;
        case wait_status::timed_out:
          return attempt_timeout(e);
        case wait_status::failed:
          fd = attempt_error(e, errno);
          break;
      }
    }
    if (fd) return std::move(fd).value();
    last = std::move(fd).error();
    if (limit && clock::now() >= *limit) break;
  }
  return last;
}

base::result<socket_fd> connect_racing(const std::vector<endpoint>& endpoints, const deadline& limit) {
  if (endpoints.empty()) return base::error("dial tcp: no address to try");
  lane first;
  lane second;
  const auto family = endpoints.front().addr.ss_family;
  for (const endpoint& e : endpoints) (e.addr.ss_family == family ? first : second).todo.push_back(&e);
  const clock::time_point fallback_at = clock::now() + k_fallback_delay;

  if (auto won = first.advance()) return std::move(*won);
  for (;;) {
    // The second family joins after the delay, or once the first has nothing left.
    if (!second.started && !second.todo.empty() && (first.exhausted() || clock::now() >= fallback_at)) {
      if (auto won = second.advance()) return std::move(*won);
    }
    if (first.exhausted() && (second.exhausted() || second.todo.empty())) {
      if (first.last) return std::move(*first.last);
      if (second.last) return std::move(*second.last);
      return base::error("dial tcp: no address to try");
    }

    pollfd fds[2];
    lane* owners[2];
    nfds_t n = 0;
    for (lane* l : {&first, &second}) {
      if (l->pending.valid()) {
        fds[n] = pollfd{l->pending.get(), POLLOUT, 0};
        owners[n++] = l;
      }
    }
    // Wake for the deadline, and for the fallback while it has not begun.
    clock::time_point wake = limit ? *limit : clock::time_point::max();
    if (!second.started && !second.todo.empty()) wake = std::min(wake, fallback_at);
    int timeout_ms = -1;
    if (wake != clock::time_point::max()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wake - clock::now()).count();
      timeout_ms = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left + 1, 1'000'000'000));
    }
    int ready = ::poll(fds, n, timeout_ms);
    if (ready < 0 && errno != EINTR) {
      const endpoint* e = first.pending_to != nullptr ? first.pending_to : second.pending_to;
      return e != nullptr ? attempt_error(*e, errno) : base::errno_error("dial tcp", errno);
    }
    for (nfds_t i = 0; ready > 0 && i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (auto won = owners[i]->settle()) return std::move(*won);
    }
    if (limit && clock::now() >= *limit) {
      const endpoint* e = first.pending_to != nullptr ? first.pending_to : second.pending_to;
      return attempt_timeout(e != nullptr ? *e : endpoints.front());
    }
  }
}

}  // namespace http::net
