#pragma once
/// \file
/// An owned socket descriptor and the readiness wait that every blocking step
/// of the client is built on (all sockets are non-blocking).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace http::net {

using clock = std::chrono::steady_clock;
/// A point after which a step gives up; none means "wait as long as it takes".
using deadline = std::optional<clock::time_point>;

/// Move-only owner of a socket descriptor; closes it on destruction.
class socket_fd {
 public:
  socket_fd() = default;
  explicit socket_fd(int fd) noexcept : fd_(fd) {}
  socket_fd(socket_fd&& other) noexcept : fd_(other.release()) {}
  socket_fd& operator=(socket_fd&& other) noexcept;
  socket_fd(const socket_fd&) = delete;
  socket_fd& operator=(const socket_fd&) = delete;
  ~socket_fd();

  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
  int release() noexcept;

 private:
  int fd_ = -1;
};

enum class readiness { readable, writable };

/// The outcome of `wait_ready`.
enum class wait_status { ready, timed_out, failed };

/// Waits until `fd` is readable or writable, or `limit` passes. Retries on
/// EINTR. `failed` means poll itself failed (errno is kept).
[[nodiscard]] wait_status wait_ready(int fd, readiness what, const deadline& limit) noexcept;

/// Sets O_NONBLOCK; false on failure (errno kept).
[[nodiscard]] bool set_non_blocking(int fd) noexcept;

/// Turns on TCP keep-alive probes with the client's idle time and interval,
/// and disables Nagle (requests are written whole). False on failure.
[[nodiscard]] bool set_connection_options(int fd) noexcept;

/// True when the socket of an idle connection has something to read or has
/// been closed by the peer: an idle HTTP/1.1 connection must be silent.
[[nodiscard]] bool has_pending_input(int fd) noexcept;

/// `text` with its first letter in lower case, as reasons are written
/// ("Connection refused" reads "connection refused"); an initialism such as
/// "IP address mismatch" stays as it is.
[[nodiscard]] std::string lower_initial(std::string text);

}  // namespace http::net
