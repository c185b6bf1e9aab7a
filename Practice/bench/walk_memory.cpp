// Memory of the walk: the seen set and the level lists when the walk has
// met 1,000,000 distinct addresses of realistic length, with a step that
// returns generated links (no network). Prints the bytes held per seen
// address beyond the addresses' own bytes, at the peak and at the end.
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
          for (int i = 0; i < 12 && next_id < total; ++i) links.push_back(address(next_id++));
          links.push_back(address(crawled / 12));  // the parent, already seen
          links.push_back(address(1));
          return links;
        },
        std::move(first));
    peak_at_end = static_cast<long long>(testsupport::peak_bytes()) - base_live;
  }
  std::printf("walk: %ld distinct addresses crawled, %.1f bytes each on average\n", crawled,
              static_cast<double>(address_bytes) / static_cast<double>(crawled));
  std::printf("walk: peak held %.1f MiB: %.2f bytes per seen address beyond the address's own bytes\n",
              static_cast<double>(peak_at_end) / (1 << 20),
              static_cast<double>(peak_at_end - address_bytes) / static_cast<double>(crawled));
  return 0;
}
