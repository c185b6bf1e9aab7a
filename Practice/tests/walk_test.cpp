// The breadth-first walk and its packed address structures, driven by a
// step that returns scripted links (no network). The crawler's source is
// compiled into this test without its entry point.

#include "../main.cpp"  // NOLINT(bugprone-suspicious-include): the crawler's one source file, without its entry point

#include <map>
#include <random>
#include <set>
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

// Lets a test write its start level inline. Note that level({""}) holds one entry, the empty
// address, and is not an empty list, so the walk has a page to begin with.
address_list level(std::initializer_list<std::string> addresses) {
  address_list l;
  for (const std::string& a : addresses) l.push_back(a);
  return l;
}

// The root queues A, B, A and the second A is skipped. A adds E, B adds the known A and then F,
// and F links back to two known addresses. E comes before F because A's links are queued ahead of
// B's.
TEST(BreadthFirst, LevelOrderAndSeenAddressesSkipped) {
  std::map<std::string, link_list> site{
      {"", {"A", "B", "A"}}, {"A", {"E"}}, {"B", {"A", "F"}}, {"E", {}}, {"F", {"", "E"}}};
  std::vector<std::string> calls;
  BreadthFirst(
      [&](const std::string& url) {
        calls.push_back(url);
        // Unlike the later tests, at() throws for an address that is not in the map, so a walk
        // that invents or damages an address fails here instead of seeing a page without links.
        return site.at(url);
      },
      level({""}));
  EXPECT_EQ(calls, (std::vector<std::string>{"", "A", "B", "E", "F"}));
}

TEST(BreadthFirst, AddressesAreWholeBytes) {
  // NUL bytes, invalid UTF-8, case and a trailing "/" all count.
  const std::string nul("a\0b", 3), other("a\0c", 3);
  // Both NUL strings were built with an explicit length of 3; without it each would end at the NUL
  // and they would be the same "a". Of the eight links six are distinct, which with the start
  // address gives the seven calls expected below.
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

// The step picks its answer by the length of the address, so a long address that came back cut
// short would end the chain early and the call count would be wrong.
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
          // Repeats the long address of the level above, behind 50,000 new ones. It must be
          // recognised as seen, which is why the last call below is still "w49999".
          wide.push_back(std::string(300'000, 'b'));
          return wide;
        }
        return {};
      },
      level({""}));
  // Fatal on purpose: the lines below index into calls and would read past its end if the walk had
  // stopped early.
  ASSERT_EQ(calls.size(), 3u + 50'000u);
  EXPECT_EQ(calls[1], std::string(200'000, 'a'));
  EXPECT_EQ(calls[2], std::string(300'000, 'b'));
  EXPECT_EQ(calls[3], "w0");
  EXPECT_EQ(calls.back(), "w49999");
}

// The walk written the plain way: whole levels of texts, duplicates kept,
// each address checked against the seen set when its turn comes.
std::vector<std::string> reference_walk(const std::map<std::string, link_list>& site,
                                        std::vector<std::string> first) {
  std::vector<std::string> calls;
  std::set<std::string> seen;
  std::vector<std::string> next = std::move(first);
  while (!next.empty()) {
    std::vector<std::string> items = std::move(next);
    // A moved-from vector has an unspecified content, so it is emptied explicitly before the next
    // level is gathered in it.
    next.clear();
    for (const std::string& item : items) {
      // Duplicates stay queued until their turn, and the first occurrence wins. Since later copies
      // are dropped here, the order is that of first appearance.
      if (!seen.insert(item).second) continue;
      calls.push_back(item);
      auto it = site.find(item);
      if (it != site.end()) next.insert(next.end(), it->second.begin(), it->second.end());
    }
  }
  return calls;
}

// Runs BreadthFirst on the same input as reference_walk. A page missing from the site has no links
// in both, so their call lists can be compared directly.
std::vector<std::string> walk(const std::map<std::string, link_list>& site, const std::vector<std::string>& first) {
  std::vector<std::string> calls;
  address_list l;
  for (const std::string& a : first) l.push_back(a);
  BreadthFirst(
      [&](const std::string& url) {
        calls.push_back(url);
        auto it = site.find(url);
        return it == site.end() ? link_list{} : it->second;
      },
      std::move(l));
  return calls;
}

// One scripted site with its expected visiting order. Pages that are linked but absent from site
// count as pages without links, and first may hold repeats.
struct walk_case {
  const char* name;
  std::vector<std::string> first;
  std::map<std::string, link_list> site;
  std::vector<std::string> want;
};

TEST(BreadthFirst, SameOrderAsAPlainLevelWalk) {
  const std::vector<walk_case> cases{
      {"repeats within a level, from one page and from several",
       {""},
       {{"", {"A", "B", "A", "C", "B"}}, {"A", {"D", "E", "D"}}, {"B", {"E", "D", "F"}}, {"C", {"F", "G"}}},
       {"", "A", "B", "C", "D", "E", "F", "G"}},
      {"repeats across levels: a link back to an earlier level or to a pending one",
       {""},
       {{"", {"A", "B"}}, {"A", {"", "C", "B"}}, {"B", {"A", "D"}}, {"C", {"A", "D", "E"}}, {"D", {"B", "E"}}},
       {"", "A", "B", "C", "D", "E"}},
      {"self links and links to the level being visited",
       {""},
       {{"", {"", "A", "B"}}, {"A", {"A", "B", "A"}}, {"B", {"B", "C", "A"}}, {"C", {"C"}}},
       {"", "A", "B", "C"}},
      {"the empty start address linked again, and the start page under its full name",
       {""},
       {{"", {"https://start.invalid/", "", "A"}}, {"https://start.invalid/", {"", "A", "B"}}, {"A", {""}}},
       {"", "https://start.invalid/", "A", "B"}},
      {"a first level with repeats",
       {"", "A", "", "B", "A"},
       {{"", {"B", "C"}}, {"A", {"C", "", "D"}}, {"B", {"D"}}},
       {"", "A", "B", "C", "D"}},
      {"an address first met deep, then again at every later level",
       {""},
       {{"", {"A"}}, {"A", {"B", "Z"}}, {"B", {"C", "Z"}}, {"C", {"Z", "D"}}, {"Z", {"Z", "D", ""}}, {"D", {"Z"}}},
       {"", "A", "B", "Z", "C", "D"}},
      {"a page without links ends nothing", {""}, {{"", {"A", "B"}}, {"B", {"C"}}}, {"", "A", "B", "C"}},
  };
  // Checking want against both walks tells a wrong table row from a wrong BreadthFirst. The checks
  // are not fatal, so the remaining cases still run.
  for (const walk_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reference_walk(c.site, c.first), c.want);  // the table itself is right
    EXPECT_EQ(walk(c.site, c.first), c.want);
  }
}

// The seed is fixed and numbers are reduced with % instead of a standard distribution, whose
// results vary between libraries, so a failing graph number names the same graph on every run.
TEST(BreadthFirst, SameOrderAsAPlainLevelWalkOnRandomGraphs) {
  // Small address spaces, so that repeats of every kind are frequent.
  std::mt19937 rng(20261221);
  for (int graph = 0; graph < 300; ++graph) {
    const int pages = 1 + static_cast<int>(rng() % 40);
    const int max_links = static_cast<int>(rng() % 12);
    auto name = [&](int id) { return id == 0 ? std::string() : numbered("p", id); };
    std::map<std::string, link_list> site;
    for (int p = 0; p < pages; ++p) {
      link_list links;
      const int n = max_links == 0 ? 0 : static_cast<int>(rng() % static_cast<unsigned>(max_links + 1));
      // Ids run up to pages + 2, so some links lead to pages the site lacks: with 10 pages, p10,
      // p11 and p12 have no entry.
      for (int i = 0; i < n; ++i) links.push_back(name(static_cast<int>(rng() % static_cast<unsigned>(pages + 3))));
      site[name(p)] = std::move(links);
    }
    std::vector<std::string> first{""};
    // Every fifth graph starts from two addresses. The second may be the empty one again, and is
    // when there is a single page.
    if (graph % 5 == 0) first.push_back(name(static_cast<int>(rng() % static_cast<unsigned>(pages))));
    SCOPED_TRACE(graph);
    ASSERT_EQ(walk(site, first), reference_walk(site, first));
  }
}

TEST(AddressSet, ReferencesKeepTheirTextWhileTheSetGrows) {
  // The table is rebuilt from the stored texts on every growth: the empty
  // address, texts around the longest kept in a block, texts kept on their
  // own and block ends must all come back.
  address_set seen;
  std::vector<std::pair<address_set::reference, std::string>> kept;
  auto text = [](int i) {
    // The order of these tests matters: 0 is a multiple of both 997 and 101 and takes the
    // 70,000-byte form. The number at the end keeps texts distinct; 101 gives 4,089 letters and
    // then "101".
    if (i == 3) return std::string();
    if (i % 997 == 0) return std::string(70'000 + static_cast<std::size_t>(i % 5), 'q') + numbered("", i);
    if (i % 101 == 0) return std::string(4'080 + static_cast<std::size_t>(i % 23), 'k') + numbered("", i);
    return numbered("https://host/page/", i);
  };
  for (int i = 0; i < 100'000; ++i) {
    std::string a = text(i);
    std::optional<address_set::reference> ref = seen.insert_new(a);
    ASSERT_TRUE(ref.has_value()) << i;
    // The text is moved out only after the insertion has used it. The kept copy is independent of
    // the set, so the final comparison can reveal a reference that went stale.
    if (i % 7 == 0 || i % 101 == 0 || i == 3) kept.emplace_back(*ref, std::move(a));
  }
  EXPECT_EQ(seen.size(), 100'000u);
  // Runs after all growth is over; a lookup that missed would insert the text again and return a
  // value.
  for (int i = 0; i < 100'000; ++i) ASSERT_FALSE(seen.insert_new(text(i)).has_value()) << i;
  EXPECT_EQ(seen.size(), 100'000u);
  for (const auto& [ref, a] : kept) ASSERT_EQ(seen.text(ref), a);
}

TEST(AddressSet, EveryInsertedAddressIsFoundAfterGrowth) {
  address_set seen;
  auto is_new = [&seen](std::string_view a) { return seen.insert_new(a).has_value(); };
  for (int i = 0; i < 200'000; ++i) EXPECT_TRUE(is_new(numbered("https://host/", i)));
  EXPECT_TRUE(is_new(""));
  EXPECT_FALSE(is_new(""));
  EXPECT_TRUE(is_new(std::string(70'000, 'z')));  // kept on its own
  // The 200,000 numbered addresses, the empty one and the long one; the refused second empty
  // address adds nothing.
  EXPECT_EQ(seen.size(), 200'002u);
  for (int i = 0; i < 200'000; ++i) ASSERT_FALSE(is_new(numbered("https://host/", i))) << i;
  EXPECT_FALSE(is_new(std::string(70'000, 'z')));
  EXPECT_EQ(seen.size(), 200'002u);  // nothing found again was added
  // One byte longer than a stored text of the same letter, so it has to count as new.
  EXPECT_TRUE(is_new(std::string(70'001, 'z')));
  EXPECT_TRUE(is_new("https://host/200000"));
}

TEST(AddressList, KeepsOrderAcrossChunksWithEveryLength) {
  address_list l;
  std::vector<std::string> want;
  // Several lengths sit on either side of a power of two, and a short text follows the longest.
  // The fill letter depends on the length, 127 giving 'x' and 128 'y', so neighbouring entries
  // mixed up would show in their bytes too.
  for (std::size_t n : {0u, 1u, 127u, 128u, 16'383u, 16'384u, 65'536u, 200'000u, 3u}) {
    want.push_back(std::string(n, static_cast<char>('a' + n % 26)));
    l.push_back(want.back());
  }
  for (int i = 0; i < 10'000; ++i) {
    want.push_back(numbered("p", i));
    l.push_back(want.back());
  }
  EXPECT_EQ(l.size(), want.size());
  // Draining in push order checks both sequence and content; the first mismatch stops the test.
  for (const std::string& w : want) ASSERT_EQ(l.pop_front(), w);
  EXPECT_TRUE(l.empty());
}

}  // namespace
