// Memory of the walk: the seen set and the level lists when the walk has
// met 1,000,000 distinct addresses of realistic length, with a step that
// returns generated links (no network). Prints the bytes held per seen
// address beyond the addresses' own bytes, at the peak and at the end.
//
//   bench_walk_memory [ADDRESSES]

#include "../main.cpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void note(long long delta) {
  long long now = g_live.fetch_add(delta) + delta;
  long long peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// Every allocation carries its size in front, so frees can be counted.
void* operator new(std::size_t n) {
  auto* p = static_cast<std::size_t*>(std::malloc(n + 16));
  if (p == nullptr) throw std::bad_alloc();
  *p = n;
  note(static_cast<long long>(n));
  return reinterpret_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  auto* base = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - 16);
  note(-static_cast<long long>(*base));
  std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

int main(int argc, char** argv) {
  const long total = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  // A site tree: every page links to 12 new pages (until `total` are
  // known), back to its parent and to the start page, like a real site's
  // navigation. Addresses look like real ones, 60 to 90 bytes.
  auto address = [](long id) {
    std::string a = "https://www.example-site.org/section-" + std::to_string(id % 97) + "/articles/" +
                    std::to_string(id) + "/a-page-title-of-some-length";
    a.resize(60 + static_cast<std::size_t>(id % 31), 'x');
    return a;
  };
  long next_id = 1;
  long long address_bytes = 0;
  long crawled = 0;
  long long peak_at_end = 0;
  const long long base_live = g_live.load();
  g_peak = base_live;
  {
    address_list first;
    first.push_back("");
    BreadthFirst(
        [&](const std::string& url) {
          ++crawled;
          address_bytes += static_cast<long long>(url.size());
          link_list links;
          for (int i = 0; i < 12 && next_id < total; ++i) links.push_back(address(next_id++));
          links.push_back(address(crawled / 12));  // the parent, already seen
          links.push_back(address(1));
          return links;
        },
        std::move(first));
    peak_at_end = g_peak.load() - base_live;
  }
  std::printf("walk: %ld distinct addresses crawled, %.1f bytes each on average\n", crawled,
              static_cast<double>(address_bytes) / static_cast<double>(crawled));
  std::printf("walk: peak held %.1f MiB: %.2f bytes per seen address beyond the address's own bytes\n",
              static_cast<double>(peak_at_end) / (1 << 20),
              static_cast<double>(peak_at_end - address_bytes) / static_cast<double>(crawled));
  return 0;
}
