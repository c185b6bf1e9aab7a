// The breadth-first walk and its packed address structures, driven by a
// step that returns scripted links (no network). The crawler's source is
// compiled into this test without its entry point.

#include "../main.cpp"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// "prefix" followed by the decimal `n` (appended: g++ 12 warns wrongly on
// a literal plus a temporary string).
std::string numbered(std::string prefix, long n) {
  prefix += std::to_string(n);
  return prefix;
}

address_list level(std::initializer_list<std::string> addresses) {
  address_list l;
  for (const std::string& a : addresses) l.push_back(a);
  return l;
}

TEST(BreadthFirst, LevelOrderAndSeenAddressesSkipped) {
  std::map<std::string, link_list> site{
      {"", {"A", "B", "A"}}, {"A", {"E"}}, {"B", {"A", "F"}}, {"E", {}}, {"F", {"", "E"}}};
  std::vector<std::string> calls;
  BreadthFirst(
      [&](const std::string& url) {
        calls.push_back(url);
        return site.at(url);
      },
      level({""}));
  EXPECT_EQ(calls, (std::vector<std::string>{"", "A", "B", "E", "F"}));
}

TEST(BreadthFirst, AddressesAreWholeBytes) {
  // NUL bytes, invalid UTF-8, case and a trailing "/" all count.
  const std::string nul("a\0b", 3), other("a\0c", 3);
  std::map<std::string, link_list> site{{"", {nul, other, nul, "\xff", "X", "x", "x/", "x"}}};
  std::vector<std::string> calls;
  BreadthFirst(
      [&](const std::string& url) {
        calls.push_back(url);
        auto it = site.find(url);
        return it == site.end() ? link_list{} : it->second;
      },
      level({""}));
  EXPECT_EQ(calls, (std::vector<std::string>{"", nul, other, "\xff", "X", "x", "x/"}));
}

TEST(BreadthFirst, LongAddressesAndManyLevels) {
  // A chain of addresses longer than a storage block, then a wide level.
  std::vector<std::string> calls;
  BreadthFirst(
      [&](const std::string& url) -> link_list {
        calls.push_back(url);
        if (url.empty()) return {std::string(200'000, 'a')};
        if (url.size() == 200'000) return {std::string(300'000, 'b'), std::string(200'000, 'a')};
        if (url.size() == 300'000) {
          link_list wide;
          for (int i = 0; i < 50'000; ++i) wide.push_back(numbered("w", i));
          wide.push_back(std::string(300'000, 'b'));
          return wide;
        }
        return {};
      },
      level({""}));
  ASSERT_EQ(calls.size(), 3u + 50'000u);
  EXPECT_EQ(calls[1], std::string(200'000, 'a'));
  EXPECT_EQ(calls[2], std::string(300'000, 'b'));
  EXPECT_EQ(calls[3], "w0");
  EXPECT_EQ(calls.back(), "w49999");
}

TEST(AddressSet, EveryInsertedAddressIsFoundAfterGrowth) {
  address_set seen;
  for (int i = 0; i < 200'000; ++i) EXPECT_TRUE(seen.insert(numbered("https://host/", i)));
  EXPECT_TRUE(seen.insert(""));
  EXPECT_FALSE(seen.insert(""));
  EXPECT_TRUE(seen.insert(std::string(70'000, 'z')));  // kept on its own
  EXPECT_EQ(seen.size(), 200'002u);
  for (int i = 0; i < 200'000; ++i) {
    ASSERT_TRUE(seen.contains(numbered("https://host/", i)));
    ASSERT_FALSE(seen.insert(numbered("https://host/", i)));
  }
  EXPECT_TRUE(seen.contains(std::string(70'000, 'z')));
  EXPECT_FALSE(seen.contains(std::string(70'001, 'z')));
  EXPECT_FALSE(seen.contains("https://host/200000"));
}

TEST(AddressList, KeepsOrderAcrossChunksWithEveryLength) {
  address_list l;
  std::vector<std::string> want;
  for (std::size_t n : {0u, 1u, 127u, 128u, 16'383u, 16'384u, 65'536u, 200'000u, 3u}) {
    want.push_back(std::string(n, static_cast<char>('a' + n % 26)));
    l.push_back(want.back());
  }
  for (int i = 0; i < 10'000; ++i) {
    want.push_back(numbered("p", i));
    l.push_back(want.back());
  }
  EXPECT_EQ(l.size(), want.size());
  for (const std::string& w : want) ASSERT_EQ(l.pop_front(), w);
  EXPECT_TRUE(l.empty());
}

}  // namespace
