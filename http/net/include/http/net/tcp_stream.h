#pragma once
/// \file
/// A stream over a connected, non-blocking TCP socket.

#include <chrono>
#include <memory>
#include <string>

#include "http/net/limits.h"
#include "http/net/socket.h"
#include "http/net/stream.h"

namespace http::net {

class tcp_stream final : public stream {
 public:
  /// Takes ownership of the connected socket `fd`; `peer` is "host:port".
  /// A read or write that waits longer than `idle_limit` without progress
  /// fails with "timed out" (zero: no limit).
  tcp_stream(socket_fd fd, std::string peer, std::chrono::milliseconds idle_limit = k_read_idle_timeout) noexcept
      : fd_(std::move(fd)), peer_(std::move(peer)), idle_limit_(idle_limit) {}

  base::result<std::size_t> read_some(char* buf, std::size_t cap) noexcept override;
  base::result<void> write_all(std::string_view bytes) noexcept override;
  bool idle_unusable() noexcept override;
  const std::string& peer() const noexcept override { return peer_; }
  void set_idle_limit(std::chrono::milliseconds limit) noexcept override { idle_limit_ = limit; }

  /// Hands the socket to a layer on top (TLS); the stream is unusable after.
  socket_fd release_socket() noexcept { return std::move(fd_); }
  [[nodiscard]] int fd() const noexcept { return fd_.get(); }

 private:
  socket_fd fd_;
  std::string peer_;
  std::chrono::milliseconds idle_limit_;
};

/// The deadline for one wait on a connected socket under `idle_limit` (none
/// when it is zero).
[[nodiscard]] deadline read_deadline(std::chrono::milliseconds idle_limit) noexcept;

}  // namespace http::net
