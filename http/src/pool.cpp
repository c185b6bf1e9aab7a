#include "src/pool.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace http::detail {

namespace {

/// Closing a TLS connection calls into OpenSSL, whose state is torn down by
/// a handler at exit; the closing threads must not be inside it then. The
/// fence's handler runs before OpenSSL's (it is registered after OpenSSL
/// has registered its own), waits for a close in progress, and from then on
/// the threads leave their connections to the end of the process.
struct exit_fence {
  std::mutex mutex;
  bool exiting = false;
};

exit_fence& fence() {
  static exit_fence* const f = new exit_fence;  // never destroyed: used during exit
  return *f;
}

void arm_exit_fence() {
  static std::once_flag once;
  std::call_once(once, [] {
    (void)OPENSSL_init_ssl(0, nullptr);
    (void)fence();
    std::atexit([] {
      std::lock_guard lock(fence().mutex);
      fence().exiting = true;
    });
  });
}

/// Closes `conns` on a pool's own thread, or leaves them open when the
/// process is exiting.
void close_from_closer(std::vector<std::unique_ptr<connection>>& conns) noexcept {
  std::lock_guard lock(fence().mutex);
  if (fence().exiting) {
    for (auto& c : conns) (void)c.release();
  }
  conns.clear();
}

}  // namespace

pool::pool(std::chrono::milliseconds lifetime)
    : now_([] { return net::clock::now(); }), lifetime_(lifetime), wants_closer_(true) {}

pool::pool(clock_fn now, std::chrono::milliseconds lifetime)
    : now_(std::move(now)), lifetime_(lifetime), wants_closer_(false) {}

pool::~pool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (closer_.joinable()) closer_.join();
}

void pool::take_expired(net::clock::time_point now, closing& out) {
  // Oldest first: the expired ones are a prefix.
  auto live = std::find_if(idle_.begin(), idle_.end(), [&](const idle& i) { return now - i.since < lifetime_; });
  for (auto it = idle_.begin(); it != live; ++it) out.push_back(std::move(it->conn));
  idle_.erase(idle_.begin(), live);
}

std::unique_ptr<connection> pool::take(const std::string& destination) {
  std::unique_ptr<connection> found;
  closing closed;  // closed after the lock is released
  {
    std::lock_guard lock(mutex_);
    take_expired(now_(), closed);
    for (std::size_t i = idle_.size(); i-- > 0;) {
      if (idle_[i].conn->destination != destination) continue;
      std::unique_ptr<connection> c = std::move(idle_[i].conn);
      idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
      if (c->idle_unusable()) {
        closed.push_back(std::move(c));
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
  closing closed;  // closed after the lock is released
  std::unique_lock lock(mutex_);
  const auto now = now_();
  take_expired(now, closed);
  auto same = std::count_if(idle_.begin(), idle_.end(),
                            [&](const idle& i) { return i.conn->destination == conn->destination; });
  if (static_cast<std::size_t>(same) >= k_max_idle_per_destination) {
    closed.push_back(std::move(conn));
    lock.unlock();
    return;
  }
  idle_.push_back({std::move(conn), now});
  if (idle_.size() > k_max_idle_total) {
    closed.push_back(std::move(idle_.front().conn));
    idle_.erase(idle_.begin());
  }
  start_closer();
  const bool wake = closer_must_wake(now + lifetime_);
  if (wake) closer_wakes_at_ = now + lifetime_;
  lock.unlock();
  if (wake) wake_.notify_all();
}

bool pool::closer_must_wake(net::clock::time_point due) const noexcept {
  return closer_.joinable() && due < closer_wakes_at_;
}

void pool::close_expired() {
  closing closed;
  std::lock_guard lock(mutex_);
  take_expired(now_(), closed);
}

void pool::start_closer() {
  if (!wants_closer_ || closer_.joinable() || stopping_) return;
  arm_exit_fence();
  try {
    closer_ = std::thread([this] { run_closer(); });
  } catch (const std::system_error&) {
    // No thread to be had: idle connections then expire at the next take
    // or put, as they would without one.
    wants_closer_ = false;
  }
}

void pool::run_closer() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    closing closed;
    take_expired(now_(), closed);
    if (!closed.empty()) {
      lock.unlock();
      close_from_closer(closed);
      lock.lock();
      continue;
    }
    // A connection taken since the deadline was set leaves it early: the
    // thread then wakes once for nothing and sets the next one.
    if (idle_.empty()) {
      closer_wakes_at_ = net::clock::time_point::max();
      wake_.wait(lock);
      ++closer_woken_;
    } else {
      const auto due = idle_.front().since + lifetime_;
      closer_wakes_at_ = due;
      if (wake_.wait_until(lock, due) == std::cv_status::no_timeout) ++closer_woken_;
    }
  }
}

}  // namespace http::detail
