// The parse reuse replayed on a crawl's request list: how many of the bytes
// received skip the parse at a few budgets of kept trees.
//
//   bench_reuse_replay WWW_DIR ORIGIN ADDRESSES [BUDGET_MIB...]
//
// ADDRESSES holds one requested address a line (ORIGIN followed by a path,
// a fragment allowed; the empty line is the start page "/"), in crawl
// order; each is read from WWW_DIR ("/" and a path ending in "/" are
// index.html below it), as a server of those files would answer. Every
// distinct body is parsed once for its tree's size (`bytes_held`); then the
// requests are replayed against a cache of the given budgets (default 1, 4,
// 16, 64 MiB and unbounded), least recently used out first, once with an
// entry costing its tree, its body copy and its bookkeeping, as the
// crawler's does (tree_cache.h), and once without the body copy, what
// trusting the digest alone would cost. Prints one line per budget:
//   budget MIB  with-copy: BYTES% REQUESTS% peak MIB  digest-only: BYTES% REQUESTS%

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "HtmlTools/tree_cache.h"
#include "html/parser.h"

namespace {

struct body_info {
  std::size_t bytes = 0;
  std::size_t tree_bytes = 0;
};

struct digest_hash {
  std::size_t operator()(const HtmlTools::body_digest& d) const noexcept { return static_cast<std::size_t>(d.low); }
};

using body_table = std::unordered_map<HtmlTools::body_digest, body_info, digest_hash>;

struct replay_result {
  double bytes_skipped = 0;     // share of the bytes received
  double requests_skipped = 0;  // share of the requests
  std::size_t peak = 0;         // the most the entries cost at once
};

// The cache's policy (tree_cache.h) on costs alone.
replay_result replay(const std::vector<HtmlTools::body_digest>& sequence, const body_table& bodies,
                     std::size_t budget, bool with_copy) {
  std::list<HtmlTools::body_digest> lru;  // most recent first
  std::unordered_map<HtmlTools::body_digest, std::pair<std::list<HtmlTools::body_digest>::iterator, std::size_t>,
                     digest_hash>
      kept;
  std::size_t cost = 0, skipped = 0, total = 0, hits = 0;
  replay_result r;
  for (const HtmlTools::body_digest& d : sequence) {
    const body_info& b = bodies.at(d);
    total += b.bytes;
    auto it = kept.find(d);
    if (it != kept.end()) {
      lru.splice(lru.begin(), lru, it->second.first);
      skipped += b.bytes;
      ++hits;
      continue;
    }
    std::size_t c = b.tree_bytes + (with_copy ? b.bytes : 0) + HtmlTools::tree_cache::k_entry_overhead;
    if (c > budget) continue;
    while (!lru.empty() && (cost + c > budget || lru.size() >= HtmlTools::tree_cache::k_max_entries)) {
      auto last = kept.find(lru.back());
      cost -= last->second.second;
      kept.erase(last);
      lru.pop_back();
    }
    lru.push_front(d);
    kept.emplace(d, std::make_pair(lru.begin(), c));
    cost += c;
    r.peak = std::max(r.peak, cost);
  }
  r.bytes_skipped = total ? 100.0 * static_cast<double>(skipped) / static_cast<double>(total) : 0;
  r.requests_skipped = sequence.empty() ? 0 : 100.0 * static_cast<double>(hits) / static_cast<double>(sequence.size());
  return r;
}

bool read_file(const std::string& path, std::string& into) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  into.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_reuse_replay WWW_DIR ORIGIN ADDRESSES [BUDGET_MIB...]\n");
    return 2;
  }
  const std::string www = argv[1], origin = argv[2];
  std::vector<double> budgets_mib;
  for (int i = 4; i < argc; ++i) budgets_mib.push_back(std::atof(argv[i]));
  if (budgets_mib.empty()) budgets_mib = {1, 4, 16, 64, -1};

  std::ifstream list(argv[3]);
  std::string line, body;
  std::vector<HtmlTools::body_digest> sequence;
  body_table bodies;
  std::size_t missing = 0, received = 0;
  while (std::getline(list, line)) {
    std::string path = line.empty() ? "/" : line;
    if (path.starts_with(origin)) path.erase(0, origin.size());
    if (std::size_t hash = path.find('#'); hash != std::string::npos) path.erase(hash);
    if (std::size_t query = path.find('?'); query != std::string::npos) path.erase(query);
    if (path.empty() || path.back() == '/') path += "index.html";
    if (!read_file(www + path, body)) {
      ++missing;  // not a page of the tree (a 404): no 200 body to reuse
      continue;
    }
    HtmlTools::body_digest d = HtmlTools::digest_of(body);
    received += body.size();
    if (!bodies.contains(d)) {
      auto tree = html::parse(body);
      bodies.emplace(d, body_info{body.size(), tree->bytes_held()});
    }
    sequence.push_back(d);
  }
  std::size_t distinct_bytes = 0, tree_bytes = 0;
  for (const auto& [d, b] : bodies) {
    distinct_bytes += b.bytes;
    tree_bytes += b.tree_bytes;
  }
  std::printf("replay: %zu requests of 200 bodies (%zu others), %.1f MiB received, %zu distinct bodies of %.1f MiB, "
              "their trees %.1f MiB (%.2f bytes per input byte)\n",
              sequence.size(), missing, static_cast<double>(received) / (1 << 20), bodies.size(),
              static_cast<double>(distinct_bytes) / (1 << 20), static_cast<double>(tree_bytes) / (1 << 20),
              distinct_bytes ? static_cast<double>(tree_bytes) / static_cast<double>(distinct_bytes) : 0.0);
  for (double mib : budgets_mib) {
    std::size_t budget = mib < 0 ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(mib * (1 << 20));
    replay_result with = replay(sequence, bodies, budget, true);
    replay_result without = replay(sequence, bodies, budget, false);
    char name[32];
    if (mib < 0) {
      std::snprintf(name, sizeof name, "unbounded");
    } else {
      std::snprintf(name, sizeof name, "%g MiB", mib);
    }
    std::printf("budget %-10s with body copy: %5.1f%% of bytes, %5.1f%% of requests skip the parse (peak %.1f MiB); "
                "digest only: %5.1f%% of bytes, %5.1f%% of requests\n",
                name, with.bytes_skipped, with.requests_skipped, static_cast<double>(with.peak) / (1 << 20),
                without.bytes_skipped, without.requests_skipped);
  }
  return 0;
}
