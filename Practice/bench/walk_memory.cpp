// Memory of the walk: the seen set and the queue of addresses still to
// visit when the walk has met 1,000,000 distinct addresses of realistic
// length, with a step that returns generated links (no network). Prints the
// walk's peak, the peak of a seen set alone holding the same addresses, the
// most addresses pending at once, and the bytes held per address beyond the
// addresses' own bytes.
//
//   bench_walk_memory [ADDRESSES]

#include "../main.cpp"

#include <cstdio>
#include <cstdlib>

#include "alloc_counter.h"

int main(int argc, char** argv) {
  const long total = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  // A site tree: every page links to 12 new pages (until `total` are
  // known), back to its parent and to the start page, like a real site's
  // navigation; each new link also appears a second time on the page, as
  // a menu and a body link do. Addresses look like real ones, 60 to 90
  // bytes.
  auto address = [](long id) {
    std::string a = "https://www.example-site.org/section-" + std::to_string(id % 97) + "/articles/" +
                    std::to_string(id) + "/a-page-title-of-some-length";
    a.resize(60 + static_cast<std::size_t>(id % 31), 'x');
    return a;
  };
  long next_id = 1;
  long long address_bytes = 0;
  long crawled = 0;
  long most_pending = 0;
  long long links_returned = 0;
  long long walk_peak = 0;
  const long long base_live = static_cast<long long>(testsupport::live_bytes());
  testsupport::reset_peak();
  {
    address_list first;
    first.push_back("");
    BreadthFirst(
        [&](const std::string& url) {
          ++crawled;
          address_bytes += static_cast<long long>(url.size());
          link_list links;
          for (int i = 0; i < 12 && next_id < total; ++i) {
            links.push_back(address(next_id++));
            links.push_back(links.back());
          }
          links.push_back(address(crawled / 12));  // the parent, already seen
          links.push_back(address(1));
          links_returned += static_cast<long long>(links.size());
          // Met so far: the start address and ids 1 .. next_id - 1; this
          // page's links are queued right after the step returns.
          most_pending = std::max(most_pending, next_id - crawled);
          return links;
        },
        std::move(first));
    walk_peak = static_cast<long long>(testsupport::peak_bytes()) - base_live;
  }

  // The same addresses in a seen set alone: what the walk cannot do with less.
  long long set_peak = 0;
  {
    testsupport::reset_peak();
    const long long live = static_cast<long long>(testsupport::live_bytes());
    address_set alone;
    alone.insert("");
    for (long id = 1; id < next_id; ++id) alone.insert(address(id));
    set_peak = static_cast<long long>(testsupport::peak_bytes()) - live - 200;  // less one address text in flight
  }

  auto per = [](long long bytes, long n) { return static_cast<double>(bytes) / static_cast<double>(n); };
  std::printf("walk: %ld distinct addresses crawled, %.1f bytes each on average, %lld links handed back\n", crawled,
              per(address_bytes, crawled), links_returned);
  std::printf("walk: peak held %.1f MiB: %.2f bytes per seen address beyond the address's own bytes\n",
              static_cast<double>(walk_peak) / (1 << 20), per(walk_peak - address_bytes, crawled));
  std::printf("walk: a seen set alone with the same addresses peaks at %.1f MiB (%.2f bytes per address beyond its text)\n",
              static_cast<double>(set_peak) / (1 << 20), per(set_peak - address_bytes, crawled));
  std::printf("walk: at most %ld addresses pending at once; the walk's peak beyond the set's is %.2f bytes per one\n",
              most_pending, per(walk_peak - set_peak, most_pending));
  return 0;
}
