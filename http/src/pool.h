#pragma once
/// \file
/// Idle keep-alive connections, kept by destination for reuse, and closed
/// when their idle lifetime is up.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/net/socket.h"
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

/// Thread-safe. A connection in the pool belongs to it alone: whoever put
/// it there touches it again only after `take` handed it back.
class pool {
 public:
  using clock_fn = std::function<net::clock::time_point()>;

  /// Idle connections live `lifetime` on the real clock. A thread of the
  /// pool's own, started with the first connection kept, closes each one
  /// when its time is up, also while a fetch runs on another connection;
  /// the destructor stops and joins it.
  explicit pool(std::chrono::milliseconds lifetime = k_idle_lifetime);
  /// `now` is the clock used for idle ages (injected by tests). No thread
  /// waits on such a clock: idle connections expire at `take`, `put` and
  /// `close_expired`.
  explicit pool(clock_fn now, std::chrono::milliseconds lifetime = k_idle_lifetime);
  ~pool();
  pool(const pool&) = delete;
  pool& operator=(const pool&) = delete;

  /// The most recently returned usable idle connection for `destination`,
  /// marked reused; null when there is none. Closes the expired and unusable
  /// ones it passes.
  [[nodiscard]] std::unique_ptr<connection> take(const std::string& destination);

  /// Keeps `conn` for reuse, or closes it when its destination already has
  /// the maximum of idle connections. Above the total maximum the longest
  /// idle connection is closed.
  void put(std::unique_ptr<connection> conn);

  /// Closes the idle connections whose lifetime is up: what the pool's
  /// thread does each time one is due.
  void close_expired();

 private:
  // The tests' view of what is kept and of the thread's wake-ups.
  friend struct pool_test_peer;

  struct idle {
    std::unique_ptr<connection> conn;
    net::clock::time_point since;
  };
  using closing = std::vector<std::unique_ptr<connection>>;

  /// Moves the expired connections out, to be closed once the mutex is
  /// released (closing one writes to its socket). Mutex held.
  void take_expired(net::clock::time_point now, closing& out);
  /// Starts the closing thread if this pool wants one and has none. Mutex held.
  void start_closer();
  /// The closing thread: sleeps until the oldest idle connection is due.
  void run_closer();
  /// Wakes the closing thread when a connection due at `due` would
  /// otherwise wait past its time. Mutex held.
  [[nodiscard]] bool closer_must_wake(net::clock::time_point due) const noexcept;

  clock_fn now_;
  std::chrono::milliseconds lifetime_;
  bool wants_closer_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;  // an earlier deadline, or stop
  bool stopping_ = false;
  // When the thread wakes by itself: the deadline it waits for, at the
  // latest the oldest connection's; max while it waits without one. Every
  // connection put later is due later than those before it, so only a put
  // while it waits without a deadline needs to wake it: one wake-up for
  // each time the pool was found empty, not one for each request.
  net::clock::time_point closer_wakes_at_ = net::clock::time_point::max();
  // Times the thread was woken before the time it had set itself (by a
  // put or by the destructor).
  std::size_t closer_woken_ = 0;
  std::vector<idle> idle_;  // oldest first
  std::thread closer_;
};

}  // namespace http::detail
