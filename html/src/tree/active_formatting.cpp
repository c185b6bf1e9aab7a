#include "tree/active_formatting.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <utility>

#include "tree/element_kinds.h"

namespace html::tree {

namespace {

bool same_attributes(std::span<const Attribute> a, std::span<const Attribute> b) noexcept {
  if (a.size() != b.size()) return false;
  auto in = [](const Attribute& x, std::span<const Attribute> list) {
    return std::any_of(list.begin(), list.end(), [&x](const Attribute& y) {
      return x.Namespace == y.Namespace && x.Key == y.Key && x.Val == y.Val;
    });
  };
  return std::all_of(a.begin(), a.end(), [&](const Attribute& x) { return in(x, b); }) &&
         std::all_of(b.begin(), b.end(), [&](const Attribute& y) { return in(y, a); });
}

bool equal_elements(const Node* a, const Node* b) noexcept {
  return a->Data == b->Data && a->Namespace == b->Namespace && same_attributes(a->Attr, b->Attr);
}

// An entry pushed while the list is short has no fingerprint yet; it gets
// one when the counts are built.
constexpr std::uint64_t k_no_fingerprint = 0;

// Name, namespace and the attributes as a multiset (their order is free).
std::uint64_t fingerprint(const Node* n) noexcept {
  auto hash = [](std::string_view s, std::uint64_t h) {
    for (char c : s) {
      h ^= static_cast<unsigned char>(c);
      h *= 1099511628211u;
    }
    return h;
  };
  constexpr std::uint64_t k_basis = 14695981039346656037u;
  std::uint64_t attrs = 0;
  for (const Attribute& a : n->Attr) {
    attrs += hash(a.Val, hash(a.Key, hash(a.Namespace, k_basis) * 31) * 31) | 1;
  }
  std::uint64_t fp = hash(n->Data, hash(n->Namespace, k_basis)) ^ (attrs * 0x9E3779B97F4A7C15u) ^ n->Attr.size();
  return fp == k_no_fingerprint ? 1 : fp;
}

// The key of a fingerprint within a segment. A collision of two keys only
// makes a count too high, which costs a longer walk in push but never a
// wrong answer: that walk compares the fingerprints themselves.
std::uint64_t count_key(std::size_t segment, std::uint64_t fingerprint) noexcept {
  return fingerprint ^ (static_cast<std::uint64_t>(segment) * 0xC2B2AE3D27D4EB4Fu);
}

// Up to this many entries a push walks its segment; past it the counts are
// built and kept.
constexpr std::size_t k_walk_limit = 32;

}  // namespace

void active_formatting::clear() noexcept {
  entries_.clear();
  counts_.clear();
  markers_.clear();
  counted_ = false;
}

std::size_t active_formatting::capacity_bytes() const noexcept {
  // A hash node: the pair, the next link and the cached hash.
  constexpr std::size_t k_count_node_bytes = sizeof(std::pair<const std::uint64_t, std::uint32_t>) + 2 * sizeof(void*);
  return entries_.capacity() * sizeof(entry) + counts_.bucket_count() * sizeof(void*) +
         counts_.size() * k_count_node_bytes + markers_.capacity() * sizeof(std::size_t);
}

std::size_t active_formatting::segment_of(std::size_t i) const noexcept {
  return static_cast<std::size_t>(std::lower_bound(markers_.begin(), markers_.end(), i) - markers_.begin());
}

void active_formatting::build_counts() {
  std::size_t segment = 0;
  for (entry& e : entries_) {
    if (e.node) {
      if (e.fingerprint == k_no_fingerprint) e.fingerprint = fingerprint(e.node);
      ++counts_[count_key(segment, e.fingerprint)];
    } else {
      ++segment;
    }
  }
  counted_ = true;
}

void active_formatting::uncount(std::size_t segment, std::uint64_t fingerprint) noexcept {
  if (!counted_) return;
  auto it = counts_.find(count_key(segment, fingerprint));
  if (it != counts_.end() && --it->second == 0) counts_.erase(it);
}

// Every removal goes through here, so that the counts stay exact.
void active_formatting::erase(std::size_t i) {
  uncount(segment_of(i), entries_[i].fingerprint);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
  for (auto m = std::upper_bound(markers_.begin(), markers_.end(), i); m != markers_.end(); ++m) --*m;
}

void active_formatting::insert(std::size_t i, Node* n, std::uint64_t fingerprint) {
  std::size_t segment = segment_of(i);
  for (auto m = markers_.begin() + static_cast<std::ptrdiff_t>(segment); m != markers_.end(); ++m) ++*m;
  entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(i), {n, fingerprint});
  if (counted_) ++counts_[count_key(segment, fingerprint)];
}

void active_formatting::move(std::size_t from, std::size_t bookmark, Node* n) {
  std::uint64_t fp = entries_[from].fingerprint;  // a copy: the same fingerprint
  erase(from);
  if (from < bookmark) --bookmark;
  insert(bookmark, n, fp);
}

void active_formatting::push(Node* n) {
  if (!counted_ && entries_.size() >= k_walk_limit) build_counts();
  if (!counted_) {
    // A short list: compare names, then attribute lists, with no hashing.
    int equal = 0;
    std::size_t earliest = 0;
    for (std::size_t i = entries_.size(); i > 0; --i) {
      const Node* e = entries_[i - 1].node;
      if (!e) break;
      if (equal_elements(e, n)) {
        ++equal;
        earliest = i - 1;
      }
    }
    if (equal >= 3) erase(earliest);
    entries_.push_back({n, k_no_fingerprint});
    return;
  }
  std::uint64_t fp = fingerprint(n);
  std::size_t segment = markers_.size();
  auto found = counts_.find(count_key(segment, fp));
  std::uint32_t look_alikes = found == counts_.end() ? 0 : found->second;
  if (look_alikes >= 3) {
    // Walk back until every entry with this fingerprint has been seen.
    int equal = 0;
    std::size_t earliest = 0;
    std::uint32_t seen = 0;
    for (std::size_t i = entries_.size(); i > 0 && seen < look_alikes; --i) {
      const entry& e = entries_[i - 1];
      if (!e.node) break;
      if (e.fingerprint != fp) continue;
      ++seen;
      if (equal_elements(e.node, n)) {
        ++equal;
        earliest = i - 1;
      }
    }
    if (equal >= 3) erase(earliest);
  }
  entries_.push_back({n, fp});
  ++counts_[count_key(segment, fp)];
}

void active_formatting::clear_to_marker() {
  while (!entries_.empty()) {
    entry e = entries_.back();
    entries_.pop_back();
    if (!e.node) {
      markers_.pop_back();
      return;
    }
    uncount(markers_.size(), e.fingerprint);
  }
}

std::ptrdiff_t active_formatting::index_of(const Node* n) const noexcept {
  for (std::size_t i = entries_.size(); i > 0; --i) {
    if (entries_[i - 1].node == n) return static_cast<std::ptrdiff_t>(i - 1);
  }
  return -1;
}

std::ptrdiff_t active_formatting::last_after_marker(tag t) const noexcept {
  for (std::size_t i = entries_.size(); i > 0; --i) {
    const Node* e = entries_[i - 1].node;
    if (!e) break;
    if (is_html(e, t)) return static_cast<std::ptrdiff_t>(i - 1);
  }
  return -1;
}

}  // namespace html::tree
