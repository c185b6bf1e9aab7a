// Memory of the walk: the seen set and the queue of addresses still to
// visit, with a step that returns links from a known graph (no network).
// Prints the walk's peak, the peak of a seen set alone holding the same
// addresses, the most addresses pending at once, and the bytes held per
// address beyond the addresses' own bytes.
//
//   bench_walk_memory [ADDRESSES]     a generated site tree (1,000,000)
//   bench_walk_memory --site DIR      the link graph bench/gen_site.py
//                                     recorded in DIR/links.tsv
//                                     (--record-only makes it without pages)

#include "../main.cpp"  // NOLINT(bugprone-suspicious-include): the crawler's one source file, without its entry point

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unordered_map>
#include <unordered_set>

#include "tests/support/alloc_counter.h"

namespace {

/// A site tree: page k links to pages 12k+1 .. 12k+12 (below `total`), each
/// twice as a menu and a body link do, back to its parent and to page 1,
/// like a real site's navigation. Addresses look like real ones, 60 to 90
/// bytes, and carry their id.
struct tree_site {
  long total;
  static std::string address(long id) {
    if (id == 0) return {};
    std::string a = "https://www.example-site.org/section-" + std::to_string(id % 97) + "/articles/" +
                    std::to_string(id) + "/a-page-title-of-some-length";
    a.resize(60 + static_cast<std::size_t>(id % 31), 'x');
    return a;
  }
  static long id_of(const std::string& a) {
    if (a.empty()) return 0;
    return std::atol(a.c_str() + a.find("/articles/") + 10);
  }
  link_list operator()(const std::string& url) const {
    const long k = id_of(url);
    link_list links;
    for (long c = 12 * k + 1; c <= 12 * k + 12 && c < total; ++c) {
      links.push_back(address(c));
      links.push_back(links.back());
    }
    if (k > 0) links.push_back(address((k - 1) / 12));
    links.push_back(address(1));
    return links;
  }
};

/// The generator's record: page address TAB its links (TAB separated). The
/// empty address is the first page; a fragment names the page without it.
struct recorded_site {
  std::unordered_map<std::string, std::string> links;  // TAB-joined
  std::string first;

  bool load(const std::string& dir) {
    std::ifstream in(dir + "/links.tsv");
    for (std::string row; std::getline(in, row);) {
      std::size_t tab = row.find('\t');
      std::string page = row.substr(0, tab);
      if (first.empty()) first = page;
      links.emplace(std::move(page), tab == std::string::npos ? std::string() : row.substr(tab + 1));
    }
    return !links.empty();
  }
  link_list operator()(const std::string& url) const {
    std::string page = url.empty() ? first : url.substr(0, url.find('#'));
    link_list out;
    auto it = links.find(page);
    if (it == links.end() || it->second.empty()) return out;
    std::string_view rest = it->second;
    for (;;) {
      std::size_t tab = rest.find('\t');
      out.emplace_back(rest.substr(0, tab));
      if (tab == std::string_view::npos) break;
      rest.remove_prefix(tab + 1);
    }
    return out;
  }
};

void report(const step& site) {
  long crawled = 0;
  long long address_bytes = 0, links_returned = 0;
  long long walk_peak = 0;
  {
    const long long base_live = static_cast<long long>(testsupport::live_bytes());
    testsupport::reset_peak();
    address_list first;
    first.push_back("");
    BreadthFirst(
        [&](const std::string& url) {
          ++crawled;
          address_bytes += static_cast<long long>(url.size());
          link_list links = site(url);
          links_returned += static_cast<long long>(links.size());
          return links;
        },
        std::move(first));
    walk_peak = static_cast<long long>(testsupport::peak_bytes()) - base_live;
  }

  // Outside the measure: the same walk the plain way, for the most
  // addresses pending at once and the list of every address met.
  std::vector<std::string> met{""};
  long most_pending = 0;
  {
    std::unordered_set<std::string> seen{""};
    for (std::size_t next = 0; next < met.size(); ++next) {
      for (std::string& link : site(met[next]))
        if (seen.insert(link).second) met.push_back(std::move(link));
      most_pending = std::max(most_pending, static_cast<long>(met.size() - next - 1));
    }
  }

  // The same addresses in a seen set alone: what the walk cannot do with less.
  long long set_peak = 0;
  {
    testsupport::reset_peak();
    const long long live = static_cast<long long>(testsupport::live_bytes());
    address_set alone;
    for (const std::string& a : met) (void)alone.insert_new(a);
    set_peak = static_cast<long long>(testsupport::peak_bytes()) - live;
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
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string_view(argv[1]) == "--site") {
    recorded_site site;
    if (!site.load(argv[2])) {
      std::fprintf(stderr, "bench_walk_memory: no link record in %s/links.tsv\n", argv[2]);
      return 1;
    }
    std::printf("walk: the link graph of %zu recorded pages in %s\n", site.links.size(), argv[2]);
    report(std::cref(site));
    return 0;
  }
  report(tree_site{argc > 1 ? std::atol(argv[1]) : 1'000'000});
  return 0;
}
