#include "src/pool.h"

#include <algorithm>

namespace http::detail {

pool::pool(clock_fn now) : now_(std::move(now)) {}

void pool::drop_expired(net::clock::time_point now) {
  std::erase_if(idle_, [&](const idle& i) { return now - i.since >= k_idle_lifetime; });
}

std::unique_ptr<connection> pool::take(const std::string& destination) {
  std::unique_ptr<connection> found;
  std::vector<std::unique_ptr<connection>> unusable;  // closed after the lock is released
  {
    std::lock_guard lock(mutex_);
    drop_expired(now_());
    for (std::size_t i = idle_.size(); i-- > 0;) {
      if (idle_[i].conn->destination != destination) continue;
      std::unique_ptr<connection> c = std::move(idle_[i].conn);
      idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
      if (c->idle_unusable()) {
        unusable.push_back(std::move(c));
        continue;
      }
      found = std::move(c);
      break;
    }
  }
  if (found) found->reused = true;
  return found;
}

void pool::put(std::unique_ptr<connection> conn) {
  std::lock_guard lock(mutex_);
  const auto now = now_();
  drop_expired(now);
  auto same = std::count_if(idle_.begin(), idle_.end(),
                            [&](const idle& i) { return i.conn->destination == conn->destination; });
  if (static_cast<std::size_t>(same) >= k_max_idle_per_destination) return;  // conn closes here
  idle_.push_back({std::move(conn), now});
  if (idle_.size() > k_max_idle_total) idle_.erase(idle_.begin());
}

std::size_t pool::idle_count() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

std::size_t pool::idle_count(const std::string& destination) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(
      idle_.begin(), idle_.end(), [&](const idle& i) { return i.conn->destination == destination; }));
}

}  // namespace http::detail
