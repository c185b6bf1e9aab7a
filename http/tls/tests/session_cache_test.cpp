#include "http/tls/session_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using http::tls::session_cache;
using http::tls::session_limits;
using namespace std::chrono_literals;

/// `prefix` and the decimal `n` (built by appending: g++ 12 warns wrongly on
/// a literal plus a temporary string).
std::string named(const char* prefix, int n) { return std::string(prefix).append(std::to_string(n)); }

struct fixture {
  session_cache::clock::time_point now = session_cache::clock::time_point{} + 1000h;
  session_cache cache;
  explicit fixture(session_limits l = {}) : cache(l, [this] { return now; }) {}
  session_cache::clock::time_point in(std::chrono::seconds s) const { return now + s; }

  /// Everything `key` gives until it is empty, newest first.
  std::vector<std::string> drain(const std::string& key) {
    std::vector<std::string> out;
    while (auto got = cache.take(key)) out.push_back(*got);
    return out;
  }
};

TEST(SessionCache, TakesTheNewestOfItsKeyOnceAndNothingOfAnotherKey) {
  fixture f;
  f.cache.put("a", "a1", f.in(60s));
  f.cache.put("b", "b1", f.in(60s));
  f.cache.put("a", "a2", f.in(60s));
  EXPECT_EQ(f.cache.take("a"), "a2");
  EXPECT_EQ(f.cache.take("a"), "a1");
  EXPECT_EQ(f.cache.take("a"), std::nullopt);  // each session is handed out once
  EXPECT_EQ(f.cache.take("c"), std::nullopt);
  EXPECT_EQ(f.cache.take("b"), "b1");
  EXPECT_EQ(f.cache.size(), 0u);
}

TEST(SessionCache, KeysAreComparedWhole) {
  // A key that another starts with is another destination.
  fixture f;
  f.cache.put("https://h|443\nh", "long", f.in(60s));
  EXPECT_EQ(f.cache.take("https://h|443"), std::nullopt);
  EXPECT_EQ(f.cache.take("https://h|443\nh2"), std::nullopt);
  EXPECT_EQ(f.cache.take("https://h|443\nh"), "long");
}

TEST(SessionCache, ExpiredSessionsAreNeverHandedOut) {
  fixture f;
  f.cache.put("a", "old", f.in(10s));
  f.cache.put("a", "dead on arrival", f.in(0s));
  f.cache.put("a", "fresh", f.in(100s));
  EXPECT_EQ(f.cache.size("a"), 2u);  // the one already expired was not kept
  f.now += 50s;
  EXPECT_EQ(f.drain("a"), std::vector<std::string>{"fresh"});
  EXPECT_EQ(f.cache.size(), 0u);  // "old" was dropped on the way
}

TEST(SessionCache, EmptyKeyKeepsNothing) {
  fixture f;
  f.cache.put("", "x", f.in(60s));
  EXPECT_EQ(f.cache.size(), 0u);
  EXPECT_EQ(f.cache.take(""), std::nullopt);
}

TEST(SessionCache, PerKeyLimitDropsTheOldestOfThatKey) {
  fixture f;
  f.cache.put("other", "o", f.in(60s));
  for (int i = 1; i <= 6; ++i) f.cache.put("a", named("a", i), f.in(60s));
  EXPECT_EQ(f.cache.size("a"), http::tls::k_sessions_per_destination);
  EXPECT_EQ(f.drain("a"), (std::vector<std::string>{"a6", "a5", "a4", "a3"}));
  EXPECT_EQ(f.cache.take("other"), "o");  // another key's session is not what makes room
}

TEST(SessionCache, TotalLimitDropsTheLeastRecentlyKept) {
  fixture f(session_limits{2, 3});
  f.cache.put("a", "a1", f.in(60s));
  f.cache.put("b", "b1", f.in(60s));
  f.cache.put("c", "c1", f.in(60s));
  // "a" is taken and put back (a reusable session proved good): it is now
  // the most recently kept, so "b" is the one that goes.
  auto a = f.cache.take("a");
  ASSERT_TRUE(a);
  f.cache.put("a", *a, f.in(60s));
  f.cache.put("d", "d1", f.in(60s));
  EXPECT_EQ(f.cache.size(), 3u);
  EXPECT_EQ(f.cache.take("b"), std::nullopt);
  EXPECT_EQ(f.cache.take("a"), "a1");
  EXPECT_EQ(f.cache.take("c"), "c1");
  EXPECT_EQ(f.cache.take("d"), "d1");
}

TEST(SessionCache, ExpiredSessionsMakeRoomBeforeLiveOnesAreDropped) {
  fixture f(session_limits{4, 2});
  f.cache.put("a", "a1", f.in(10s));
  f.cache.put("b", "b1", f.in(100s));
  f.now += 20s;
  f.cache.put("c", "c1", f.in(100s));
  EXPECT_EQ(f.cache.take("b"), "b1");
  EXPECT_EQ(f.cache.take("c"), "c1");
}

TEST(SessionCache, DefaultBoundHoldsUnderManyDestinations) {
  // 100 destinations visited in turn, each leaving four sessions: the 64
  // visited last fill the 256 places.
  fixture f;
  for (int d = 0; d < 100; ++d) {
    for (int i = 0; i < 4; ++i) f.cache.put(named("d", d), std::string(100, 'x'), f.in(60s));
  }
  EXPECT_EQ(f.cache.size(), http::tls::k_sessions_total);
  EXPECT_EQ(f.cache.size("d35"), 0u);
  EXPECT_EQ(f.cache.size("d36"), 4u);
  EXPECT_EQ(f.cache.size("d99"), 4u);
}

}  // namespace
