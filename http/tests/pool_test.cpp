#include "src/pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace http::detail {

/// What the tests read of a pool's inside, under its lock.
struct pool_test_peer {
  static std::size_t idle_count(const pool& p) {
    std::lock_guard lock(p.mutex_);
    return p.idle_.size();
  }
  static std::size_t idle_count(const pool& p, const std::string& destination) {
    std::lock_guard lock(p.mutex_);
    return static_cast<std::size_t>(std::count_if(p.idle_.begin(), p.idle_.end(),
                                                  [&](const auto& i) { return i.conn->destination == destination; }));
  }
  static std::size_t closer_woken(const pool& p) {
    std::lock_guard lock(p.mutex_);
    return p.closer_woken_;
  }
};

}  // namespace http::detail

namespace {

using http::detail::connection;
using http::detail::pool;
using http::detail::pool_test_peer;

/// A stream that only counts how many of its kind are alive.
class fake_stream final : public http::net::stream {
 public:
  fake_stream(int& alive, bool& unusable) : alive_(alive), unusable_(unusable) { ++alive_; }
  ~fake_stream() override { --alive_; }
  base::result<std::size_t> read_some(char*, std::size_t) noexcept override { return std::size_t{0}; }
  base::result<void> write_all(std::string_view) noexcept override { return {}; }
  bool idle_unusable() noexcept override { return unusable_; }
  const std::string& peer() const noexcept override { return peer_; }
  void set_idle_limit(std::chrono::milliseconds) noexcept override {}

 private:
  int& alive_;
  bool& unusable_;
  std::string peer_ = "fake:0";
};

struct fixture {
  int alive = 0;
  bool unusable = false;
  http::net::clock::time_point now{};
  pool idle{[this] { return now; }};

  std::unique_ptr<connection> conn(std::string destination) {
    auto c = std::make_unique<connection>();
    c->stream = std::make_unique<fake_stream>(alive, unusable);
    c->destination = std::move(destination);
    return c;
  }
};

TEST(Pool, TakesTheMostRecentOfItsDestinationAndMarksItReused) {
  fixture f;
  auto a = f.conn("d1");
  auto b = f.conn("d1");
  connection* newest = b.get();
  f.idle.put(std::move(a));
  f.idle.put(f.conn("d2"));
  f.idle.put(std::move(b));
  auto got = f.idle.take("d1");
  ASSERT_EQ(got.get(), newest);
  EXPECT_TRUE(got->reused);
  EXPECT_EQ(f.idle.take("d3"), nullptr);
  EXPECT_EQ(pool_test_peer::idle_count(f.idle), 2u);
}

TEST(Pool, TwoIdlePerDestination) {
  fixture f;
  for (int i = 0; i < 3; ++i) f.idle.put(f.conn("d"));
  EXPECT_EQ(pool_test_peer::idle_count(f.idle, "d"), http::detail::k_max_idle_per_destination);
  EXPECT_EQ(f.alive, 2);  // the third was closed
}

TEST(Pool, HundredInAllClosingTheLongestIdle) {
  fixture f;
  auto first = f.conn("d0");
  f.idle.put(std::move(first));
  for (int i = 1; i < 100; ++i) {
    f.now += std::chrono::milliseconds(1);
    std::string name = "d";  // (appending avoids a false -Wrestrict of g++ 12)
    name += std::to_string(i);
    f.idle.put(f.conn(name));
  }
  EXPECT_EQ(pool_test_peer::idle_count(f.idle), http::detail::k_max_idle_total);
  f.now += std::chrono::milliseconds(1);
  f.idle.put(f.conn("d100"));
  EXPECT_EQ(pool_test_peer::idle_count(f.idle), 100u);
  EXPECT_EQ(f.alive, 100);
  EXPECT_EQ(f.idle.take("d0"), nullptr);  // the longest idle went
  EXPECT_NE(f.idle.take("d1"), nullptr);
  EXPECT_NE(f.idle.take("d100"), nullptr);
}

TEST(Pool, IdleLifetimeIsNinetySeconds) {
  fixture f;
  f.idle.put(f.conn("old"));
  f.now += http::detail::k_idle_lifetime - std::chrono::milliseconds(1);
  f.idle.put(f.conn("young"));
  EXPECT_EQ(pool_test_peer::idle_count(f.idle), 2u);
  f.now += std::chrono::milliseconds(1);
  EXPECT_EQ(f.idle.take("old"), nullptr);
  EXPECT_EQ(f.alive, 1);
  EXPECT_NE(f.idle.take("young"), nullptr);
}

TEST(Pool, UnusableIdleConnectionsAreClosedNotReturned) {
  fixture f;
  f.idle.put(f.conn("d"));
  f.idle.put(f.conn("d"));
  f.unusable = true;
  EXPECT_EQ(f.idle.take("d"), nullptr);
  EXPECT_EQ(f.alive, 0);
}

TEST(Pool, CloseExpiredClosesExactlyThoseWhoseLifetimeIsUp) {
  fixture f;
  const auto start = f.now;
  f.idle.put(f.conn("a"));
  f.now += std::chrono::seconds(30);
  f.idle.put(f.conn("b"));
  f.now = start + http::detail::k_idle_lifetime - std::chrono::nanoseconds(1);
  f.idle.close_expired();
  EXPECT_EQ(f.alive, 2);
  f.now = start + http::detail::k_idle_lifetime;
  f.idle.close_expired();
  EXPECT_EQ(f.alive, 1);
  EXPECT_EQ(pool_test_peer::idle_count(f.idle, "a"), 0u);
  EXPECT_EQ(pool_test_peer::idle_count(f.idle, "b"), 1u);
}

/// When and on which thread each connection of a test closed.
struct close_log {
  struct entry {
    std::string name;
    http::net::clock::time_point at;
    std::thread::id by;
  };
  mutable std::mutex mutex;
  std::vector<entry> entries;

  std::vector<entry> snapshot() const {
    std::lock_guard lock(mutex);
    return entries;
  }
};

class logged_stream final : public http::net::stream {
 public:
  logged_stream(close_log& log, std::string name) : log_(log), name_(std::move(name)) {}
  ~logged_stream() override {
    std::lock_guard lock(log_.mutex);
    log_.entries.push_back({name_, http::net::clock::now(), std::this_thread::get_id()});
  }
  base::result<std::size_t> read_some(char*, std::size_t) noexcept override { return std::size_t{0}; }
  base::result<void> write_all(std::string_view) noexcept override { return {}; }
  bool idle_unusable() noexcept override { return false; }
  const std::string& peer() const noexcept override { return name_; }
  void set_idle_limit(std::chrono::milliseconds) noexcept override {}

 private:
  close_log& log_;
  std::string name_;
};

std::unique_ptr<connection> logged_conn(close_log& log, const std::string& name) {
  auto c = std::make_unique<connection>();
  c->stream = std::make_unique<logged_stream>(log, name);
  c->destination = name;
  return c;
}

TEST(Pool, ItsOwnThreadClosesEachConnectionWhenItsLifetimeIsUp) {
  // Nothing touches the pool after the puts: only its own thread can close.
  close_log log;
  const auto lifetime = std::chrono::milliseconds(200);
  pool idle(lifetime);
  const auto put_a = http::net::clock::now();
  idle.put(logged_conn(log, "a"));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto put_b = http::net::clock::now();
  idle.put(logged_conn(log, "b"));
  // Bounded: 10 s for two closes due within 300 ms.
  for (int i = 0; i < 1000 && log.snapshot().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto closed = log.snapshot();
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(closed[0].name, "a");
  EXPECT_EQ(closed[1].name, "b");
  EXPECT_GE(closed[0].at - put_a, lifetime);  // never before its time
  EXPECT_GE(closed[1].at - put_b, lifetime);
  EXPECT_NE(closed[0].by, std::this_thread::get_id());
  EXPECT_NE(closed[1].by, std::this_thread::get_id());
  EXPECT_EQ(pool_test_peer::idle_count(idle), 0u);
}

TEST(Pool, ItsThreadSleepsThroughRequestsAndStillClosesOnTime) {
  close_log log;
  const auto lifetime = std::chrono::milliseconds(500);
  pool idle(lifetime);
  // A crawl on one connection: taken for each request, put back after it.
  // The thread, waiting for the first deadline, is not woken by the puts.
  idle.put(logged_conn(log, "a"));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // it waits by now
  for (int i = 0; i < 200; ++i) {
    std::unique_ptr<connection> c = idle.take("a");
    ASSERT_NE(c, nullptr);
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // the fetch
    idle.put(std::move(c));
  }
  // Taken out past the first deadline and put back: it still lives its
  // whole lifetime from the last put, and is closed by the thread then.
  std::unique_ptr<connection> c = idle.take("a");
  std::this_thread::sleep_for(lifetime + std::chrono::milliseconds(50));
  const auto put_again = http::net::clock::now();
  idle.put(std::move(c));
  // Bounded: 10 s for a close due within 500 ms.
  for (int i = 0; i < 1000 && log.snapshot().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto closed = log.snapshot();
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_GE(closed[0].at - put_again, lifetime);
  EXPECT_NE(closed[0].by, std::this_thread::get_id());
  // The put after the empty spell is the one that may wake it (a condition
  // variable may also wake once for nothing); one wake per request would
  // be two hundred.
  EXPECT_LE(pool_test_peer::closer_woken(idle), 2u);
}

TEST(Pool, DestroyingThePoolStopsItsThreadAndClosesWhatIsLeft) {
  close_log log;
  {
    pool idle(std::chrono::hours(1));
    idle.put(logged_conn(log, "a"));
    idle.put(logged_conn(log, "b"));
    EXPECT_TRUE(log.snapshot().empty());
  }  // does not wait for the hour: the thread is woken and joined
  const auto closed = log.snapshot();
  ASSERT_EQ(closed.size(), 2u);
  for (const auto& e : closed) EXPECT_EQ(e.by, std::this_thread::get_id());
}

}  // namespace
