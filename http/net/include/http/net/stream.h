#pragma once
/// \file
/// A connected byte stream: what HTTP framing runs over. Plain TCP and TLS
/// both provide it; a proxy tunnel will too.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace http::net {

class stream {
 public:
  virtual ~stream() = default;

  /// Reads at most `cap` (> 0) bytes into `buf`, waiting for at least one.
  /// Returns 0 when the peer has ended the stream. Errors carry the complete
  /// reason, e.g. `read tcp 127.0.0.1:8080: connection reset by peer`.
  virtual base::result<std::size_t> read_some(char* buf, std::size_t cap) noexcept = 0;

  /// Writes all of `bytes` or fails with the reason.
  virtual base::result<void> write_all(std::string_view bytes) noexcept = 0;

  /// True when an idle stream shows input or an end: it cannot carry a new
  /// request (the peer closed it, or sent bytes nobody asked for).
  [[nodiscard]] virtual bool idle_unusable() noexcept = 0;

  /// "host:port" of the peer as dialed, for messages.
  [[nodiscard]] virtual const std::string& peer() const noexcept = 0;

  /// From now on, a read or write that waits longer than `limit` without
  /// progress fails with "timed out" (zero: no limit). A phase with a
  /// limit of its own (a proxy's CONNECT answer) sets it, then restores it.
  virtual void set_idle_limit(std::chrono::milliseconds limit) noexcept = 0;
};

}  // namespace http::net
