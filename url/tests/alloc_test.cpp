// resolve_reference allocates only the link it returns: the global operator
// new of this binary counts the allocations made while a probe is active.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

}  // namespace

// The replacements pair malloc with free on purpose; GCC cannot see that the
// pointer delete receives came from the replaced new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (size == 0) size = 1;
  if (void* p = std::malloc(size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// Counts the allocations of one call of `f`.
template <class F>
long allocations_of(F&& f) {
  g_allocations = 0;
  g_counting = true;
  f();
  g_counting = false;
  return g_allocations.load();
}

TEST(Allocations, CommonReferencesAllocateOnlyTheLink) {
  auto base = url::split("https://www.example.com/docs/guide/index.html?lang=en");
  ASSERT_TRUE(base.ok());
  // Every link here is longer than the small-string buffer, so the link
  // itself costs exactly one allocation.
  const std::vector<std::string> references = {
      "intro.html",
      "../api/url.html#resolve",
      "/about",
      "?page=2",
      "#top",
      "",
      "https://other.example.org/path/to/page?x=1&y=2",
      "//cdn.example.net/lib.js",
      "a%20b/c%2Fd",
      "caf\xC3\xA9 menu.html",       // non-ASCII and a blank: path encoded anew
      "./x/../y/./z.html",
      "mailto:someone@example.com",
      "https://user:secret@example.com/",
      // Less common shapes: the one reservation still covers the link.
      "//u!:p:q@%c3%a9.example/x y",
      "//[fe80::1%25en0]:8080/",
      "%2E%2E/%2Fx y#frag ment",
      "../../../../../../../../g",
      "?\xFF query with blanks",
      "#x#y#z",
  };
  for (const auto& ref : references) {
    base::result<std::string> link = std::string();
    const long n = allocations_of([&] { link = url::resolve_reference(*base, ref); });
    ASSERT_TRUE(link.ok()) << ref;
    EXPECT_EQ(n, 1) << "reference <" << ref << "> gave <" << *link << ">";
  }
}

// The probe itself works: a split that builds an owned url does allocate.
TEST(Allocations, TheCounterSeesAllocations) {
  const long n = allocations_of([] {
    auto u = url::split("https://www.example.com/a/rather/long/path/to/count");
    EXPECT_TRUE(u.ok());
  });
  EXPECT_GE(n, 1);
}

}  // namespace
