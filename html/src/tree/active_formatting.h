#pragma once
/// \file
/// The list of active formatting elements: the formatting elements still in
/// effect, with markers (opened by applet, object, marquee, template and
/// table cells and captions) that hide the entries before them.
///
/// A push keeps at most three equal entries after the last marker (the
/// Noah's Ark rule: same name, namespace and attributes in any order); a
/// fourth removes the earliest of them. Ordinary pages keep a handful of
/// entries, which a push walks; once the list first grows long, each entry
/// carries a fingerprint of its name and attributes, and the list counts
/// them per segment between markers, so that a push compares attribute lists
/// only when three look-alikes exist, and only as far back as the earliest
/// of them: many distinct open formatting elements cost linear time, not
/// quadratic. The counts, once built, are kept to the end of the parse.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "generated/tag_names.h"
#include "html/document.h"

namespace html::tree {

class active_formatting {
 public:
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
  [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
  /// The element of entry `i`; null for a marker.
  [[nodiscard]] Node* operator[](std::size_t i) const noexcept { return entries_[i].node; }

  /// Empties the list and its counts; capacity is kept.
  void clear() noexcept;
  /// Heap bytes held (the count map's nodes estimated).
  [[nodiscard]] std::size_t capacity_bytes() const noexcept;

  /// Appends `n` under the Noah's Ark rule.
  void push(Node* n);
  void push_marker() {
    markers_.push_back(entries_.size());
    entries_.push_back({});
  }
  /// Removes the entries up to and including the last marker (all of them
  /// when there is none).
  void clear_to_marker();

  /// Removes the element entry at `i`.
  void erase(std::size_t i);
  /// Entry `i` (an element) now stands for `n`, a copy of its element (same
  /// name and attributes).
  void replace(std::size_t i, Node* n) noexcept { entries_[i].node = n; }
  /// Entry `from` (an element) leaves, and `n`, a copy of its element, is
  /// inserted at `bookmark`, an index into the list before `from` left.
  void move(std::size_t from, std::size_t bookmark, Node* n);

  /// Index of the entry of `n`, or -1.
  [[nodiscard]] std::ptrdiff_t index_of(const Node* n) const noexcept;
  /// Index of the last HTML element with tag `t` after the last marker, or -1.
  [[nodiscard]] std::ptrdiff_t last_after_marker(tag t) const noexcept;

 private:
  /// A null node is a marker. `fingerprint` is 0 until the counts are built.
  struct entry {
    Node* node = nullptr;
    std::uint64_t fingerprint = 0;
  };

  [[nodiscard]] std::size_t segment_of(std::size_t i) const noexcept;
  void build_counts();
  void uncount(std::size_t segment, std::uint64_t fingerprint) noexcept;
  void insert(std::size_t i, Node* n, std::uint64_t fingerprint);

  std::vector<entry> entries_;
  // Per (segment, fingerprint) key, how many entries of that segment carry
  // the fingerprint; `markers_` holds the markers' indexes in order.
  std::unordered_map<std::uint64_t, std::uint32_t> counts_;
  std::vector<std::size_t> markers_;
  bool counted_ = false;
};

}  // namespace html::tree
