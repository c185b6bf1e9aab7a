/*
 * Keeps the encoded sessions of all keys in one vector, in the order they were put, so the front
 * is the oldest and a search from the back meets the newest of a key first. Putting makes room
 * before it appends; taking moves the entry out, and putting it back makes it the newest again.
 * One mutex guards the vector.
 */
#include "http/tls/session_cache.h"

#include <algorithm>

namespace http::tls {

session_cache::session_cache(session_limits l, clock_fn now) : limits_(l), now_(std::move(now)) {}

void session_cache::put(std::string_view key, std::string bytes, clock::time_point expires) {
  if (key.empty() || limits_.per_key == 0 || limits_.total == 0) return;
  const clock::time_point now = now_();
  if (expires <= now) return;
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [now](const entry& e) { return e.expires <= now; });
  std::size_t same = 0;
  for (const entry& e : entries_) same += e.key == key ? 1 : 0;
  // With a limit of 4 and four kept, the key's oldest goes and the new one takes its place, so the
  // total does not grow.
  if (same >= limits_.per_key) {
    auto oldest = std::find_if(entries_.begin(), entries_.end(), [key](const entry& e) { return e.key == key; });
    entries_.erase(oldest);
  } else if (entries_.size() >= limits_.total) {
    entries_.erase(entries_.begin());
  }
  entries_.push_back({std::string(key), std::move(bytes), expires});
}

std::optional<std::string> session_cache::take(std::string_view key) {
  const clock::time_point now = now_();
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [now, key](const entry& e) { return e.key == key && e.expires <= now; });
  auto newest = std::find_if(entries_.rbegin(), entries_.rend(), [key](const entry& e) { return e.key == key; });
  if (newest == entries_.rend()) return std::nullopt;
  std::string bytes = std::move(newest->bytes);
  // A reverse iterator's base is one past its element, hence the step before converting.
  entries_.erase(std::next(newest).base());
  return bytes;
}

std::size_t session_cache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t session_cache::size(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [key](const entry& e) { return e.key == key; }));
}

}  // namespace http::tls
