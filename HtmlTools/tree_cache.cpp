/*
 * Keeps parsed trees in a list ordered by last use, with an index from origin and digest to list
 * positions. A hit moves to the front; storing evicts from the back. List, index and running cost
 * must change together.
 */
#include "HtmlTools/tree_cache.h"

#include <xxhash.h>

#include <new>
#include <utility>

namespace HtmlTools {

body_digest digest_of(std::string_view bytes) noexcept {
  XXH128_hash_t h = XXH3_128bits(bytes.data(), bytes.size());
  return {h.low64, h.high64};
}

std::shared_ptr<const html::Document> tree_cache::find(std::string_view origin, const body_digest& digest,
                                                       std::string_view body) noexcept {
  auto found = index_.find(key{origin, digest});
  if (found == index_.end()) return nullptr;
  entry_list::iterator it = found->second;
  if (it->body != body) return nullptr;  // a collision: the digest alone proves nothing
  // Relinks the node without allocating, so the iterator in the index stays valid.
  entries_.splice(entries_.begin(), entries_, it);
  return it->tree;
}

void tree_cache::keep(std::string_view origin, const body_digest& digest, std::string_view body,
                      std::shared_ptr<const html::Document> tree) noexcept {
  const std::size_t cost = tree->bytes_held() + body.size() + origin.size() + k_entry_overhead;
  auto same = index_.find(key{origin, digest});
  if (same != index_.end()) drop(same->second);
  // The same-key entry is already gone, so an oversized replacement leaves that key empty.
  if (cost > budget_) return;
  tree->release_spare_memory();  // so that what it holds is what it costs
  // With budget 100, 90 held and cost 30, the tail goes until at most 70 remain.
  while (!entries_.empty() && (cost_ + cost > budget_ || entries_.size() >= k_max_entries)) {
    drop(std::prev(entries_.end()));
  }
  try {
    entries_.push_front(entry{std::string(origin), digest, std::string(body), std::move(tree), cost});
  } catch (const std::bad_alloc&) {
    return;
  }
  try {
    index_.emplace(key{entries_.front().origin, digest}, entries_.begin());
  } catch (const std::bad_alloc&) {
    entries_.pop_front();
    return;
  }
  // Added only after both inserts, so a failed allocation leaves the total right.
  cost_ += cost;
}

void tree_cache::drop(entry_list::iterator it) noexcept {
  // The entry goes last, as its key and cost are read first.
  index_.erase(key{it->origin, it->digest});
  cost_ -= it->cost;
  entries_.erase(it);
}

void tree_cache::clear() noexcept {
  index_.clear();
  entries_.clear();
  cost_ = 0;
}

}  // namespace HtmlTools
