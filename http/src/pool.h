#pragma once
/// \file
/// Idle keep-alive connections, kept by destination for reuse.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/socket.h"
#include "src/connection.h"

namespace http::detail {

/// Idle connections kept per destination: a crawl fetches one page at a
/// time, so two cover a body still being read plus the next request.
inline constexpr std::size_t k_max_idle_per_destination = 2;
/// Idle connections kept in all: bounds descriptors held for hosts that a
/// breadth-first crawl may never visit again.
inline constexpr std::size_t k_max_idle_total = 100;
/// An idle connection older than this is closed rather than reused: servers
/// drop idle clients after a while, and a dead connection costs a retry.
inline constexpr std::chrono::seconds k_idle_lifetime{90};

class pool {
 public:
  using clock_fn = std::function<net::clock::time_point()>;

  /// `now` is the clock used for idle ages (injectable for tests).
  explicit pool(clock_fn now = [] { return net::clock::now(); });

  /// The most recently returned usable idle connection for `destination`,
  /// marked reused; null when there is none. Closes the expired and unusable
  /// ones it passes.
  [[nodiscard]] std::unique_ptr<connection> take(const std::string& destination);

  /// Keeps `conn` for reuse, or closes it when its destination already has
  /// the maximum of idle connections. Above the total maximum the longest
  /// idle connection is closed.
  void put(std::unique_ptr<connection> conn);

  [[nodiscard]] std::size_t idle_count() const;
  [[nodiscard]] std::size_t idle_count(const std::string& destination) const;

 private:
  struct idle {
    std::unique_ptr<connection> conn;
    net::clock::time_point since;
  };
  void drop_expired(net::clock::time_point now);  // mutex held

  clock_fn now_;
  mutable std::mutex mutex_;
  std::vector<idle> idle_;  // oldest first
};

}  // namespace http::detail
