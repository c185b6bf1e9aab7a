#pragma once
/// \file
/// The TLS sessions servers handed out, kept for the run so that a new
/// connection to the same destination can resume one instead of running a
/// full handshake. Bytes in, bytes out: the cache holds each session in its
/// encoded form and knows nothing of OpenSSL, so tests drive it from memory.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http::tls {

/// Sessions kept per destination: TLS 1.3 servers hand out a couple of
/// one-use tickets per connection, and a crawl opens one connection at a
/// time, so a few always leave one to offer.
inline constexpr std::size_t k_sessions_per_destination = 4;
/// Sessions kept in all: a breadth-first crawl touches many hosts once;
/// this bounds the memory held for hosts it may never visit again (a
/// session is a few hundred bytes to a few kilobytes with its certificate).
inline constexpr std::size_t k_sessions_total = 256;

/// How many sessions a cache keeps.
struct session_limits {
  std::size_t per_key = k_sessions_per_destination;
  std::size_t total = k_sessions_total;
};

/// Never written anywhere: the sessions live as long as the cache.
/// Thread-safe: sessions arrive on whatever thread reads the connection.
class session_cache {
 public:
  using clock = std::chrono::system_clock;
  using clock_fn = std::function<clock::time_point()>;
  /// `now` tells which sessions have expired (injectable for tests).
  explicit session_cache(session_limits l = {}, clock_fn now = [] { return clock::now(); });

  /// Keeps `bytes` (an encoded session, not checked here) for `key` until
  /// `expires`. It becomes the newest of its key; beyond the limits the
  /// oldest of its key, else the oldest of all, is dropped. An empty key or
  /// an already expired session is not kept. Allocates.
  void put(std::string_view key, std::string bytes, clock::time_point expires);

  /// The newest unexpired session of `key`, taken out of the cache (a
  /// session may be good for one use only: the caller puts it back when it
  /// can be used again). None when there is none; the expired ones of `key`
  /// are dropped on the way.
  [[nodiscard]] std::optional<std::string> take(std::string_view key);

  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] std::size_t size(std::string_view key) const;

 private:
  struct entry {
    std::string key;
    std::string bytes;
    clock::time_point expires;
  };

  session_limits limits_;
  clock_fn now_;
  mutable std::mutex mutex_;
  std::vector<entry> entries_;  // least recently kept first
};

}  // namespace http::tls
