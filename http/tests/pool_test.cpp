#include "src/pool.h"

#include <gtest/gtest.h>

namespace {

using http::detail::connection;
using http::detail::pool;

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
  EXPECT_EQ(f.idle.idle_count(), 2u);
}

TEST(Pool, TwoIdlePerDestination) {
  fixture f;
  for (int i = 0; i < 3; ++i) f.idle.put(f.conn("d"));
  EXPECT_EQ(f.idle.idle_count("d"), http::detail::k_max_idle_per_destination);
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
  EXPECT_EQ(f.idle.idle_count(), http::detail::k_max_idle_total);
  f.now += std::chrono::milliseconds(1);
  f.idle.put(f.conn("d100"));
  EXPECT_EQ(f.idle.idle_count(), 100u);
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
  EXPECT_EQ(f.idle.idle_count(), 2u);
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

}  // namespace
