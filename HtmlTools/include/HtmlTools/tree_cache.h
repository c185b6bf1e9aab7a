#pragma once
/// \file
/// The trees of recently parsed bodies, kept so that a body received again
/// byte for byte is not parsed again: the fragment variants of one page are
/// fetched as addresses of their own, and the server sends the same bytes.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "html/document.h"

namespace HtmlTools {

/// A 128-bit digest of a body's bytes (XXH3-128).
struct body_digest {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  friend bool operator==(const body_digest&, const body_digest&) = default;
};

/// The digest of `bytes` in one piece; equals the one `read_body` takes
/// while it reads.
[[nodiscard]] body_digest digest_of(std::string_view bytes) noexcept;

/// Trees by origin and body, least recently used out first, within a fixed
/// budget of bytes.
///
/// An entry costs its tree's memory (`bytes_held`), a copy of its body and
/// its own bookkeeping; the entries together never cost more than the
/// budget, and a tree that would alone is not kept. A tree is found again
/// only for the same origin (scheme, host and port of the final address)
/// and the same bytes: the digest picks the entry, the kept copy confirms
/// it byte for byte, so two bodies whose digests collide never share a tree.
///
/// The trees are shared: a tree handed out stays alive as long as its
/// holder keeps it, after it left the cache too. Nobody may change a tree
/// once it was kept. Single-threaded.
class tree_cache {
 public:
  /// Bytes an entry costs beyond its tree and its body copy (list and
  /// table nodes, the origin text, the shared count), rounded up.
  static constexpr std::size_t k_entry_overhead = 256;
  /// At most this many trees are kept, whatever the budget: each holds a
  /// reservation of address space (html/detail/arena.h), and a thousand of
  /// them take 16 TiB of the 128 TiB a process has.
  static constexpr std::size_t k_max_entries = 1024;

  explicit tree_cache(std::size_t budget_bytes) noexcept : budget_(budget_bytes) {}

  /// The tree kept for `body` from `origin` with digest `digest` (that of
  /// `body`), which becomes the most recently used; null when none is.
  /// Allocates nothing.
  [[nodiscard]] std::shared_ptr<const html::Document> find(std::string_view origin, const body_digest& digest,
                                                           std::string_view body) noexcept;

  /// Keeps `tree`, built from `body`, as the most recently used entry,
  /// after dropping the least recently used ones it needs room from; an
  /// entry of the same origin and digest is replaced. Not kept when it
  /// alone costs more than the budget, or when memory for the entry cannot
  /// be had (nothing is lost but the reuse). Never throws.
  void keep(std::string_view origin, const body_digest& digest, std::string_view body,
            std::shared_ptr<const html::Document> tree) noexcept;

  /// Drops every entry (their trees stay alive while handed out).
  void clear() noexcept;

  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  /// What the entries cost together; at most the budget.
  [[nodiscard]] std::size_t cost() const noexcept { return cost_; }
  [[nodiscard]] std::size_t budget() const noexcept { return budget_; }

 private:
  struct entry {
    std::string origin;
    body_digest digest;
    std::string body;
    std::shared_ptr<const html::Document> tree;
    std::size_t cost = 0;
  };
  using entry_list = std::list<entry>;  // most recently used first

  // The table's key views its entry's own origin text.
  struct key {
    std::string_view origin;
    body_digest digest;
    friend bool operator==(const key&, const key&) = default;
  };
  struct key_hash {
    std::size_t operator()(const key& k) const noexcept {
      return static_cast<std::size_t>(k.digest.low ^ std::hash<std::string_view>{}(k.origin));
    }
  };

  void drop(entry_list::iterator it) noexcept;

  std::size_t budget_;
  std::size_t cost_ = 0;
  entry_list entries_;
  std::unordered_map<key, entry_list::iterator, key_hash> index_;
};

}  // namespace HtmlTools
