#pragma once
/// \file
/// The stack of open elements, indexed so that scope questions are answered
/// without walking the stack.
///
/// Besides the nodes, it keeps for every known HTML tag the stack positions
/// of its elements, and for every kind of scope the positions of the elements
/// that bound it. "Has a p element in button scope" is then "the topmost p
/// lies at or above the topmost button-scope boundary": two vector tails.
/// Pushes and pops keep the indexes in O(1); an edit in the middle (which only
/// the adoption agency, `</form>` and frameset handling make) re-indexes the
/// entries above the edit, no more than the algorithm itself walks there.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "generated/tag_names.h"
#include "html/document.h"
#include "tree/tag_set.h"

namespace html::tree {

enum class scope : std::uint8_t {
  default_scope,
  list_item,
  button,
  table,
  select,
  /// Not a scope of the standard: the elements that stop the search for an
  /// open li/dd/dt (special ones other than address, div and p).
  list_item_close,
  /// Every special element: where "any other end tag" stops searching.
  special,
};
inline constexpr std::size_t k_scope_count = 7;

class open_elements {
 public:
  open_elements();

  [[nodiscard]] bool empty() const noexcept { return nodes_.empty(); }
  [[nodiscard]] std::size_t size() const noexcept { return nodes_.size(); }
  [[nodiscard]] Node* top() const noexcept { return nodes_.back(); }
  [[nodiscard]] Node* operator[](std::size_t i) const noexcept { return nodes_[i]; }

  /// Empties the stack and its indexes; vectors keep their capacity.
  void clear() noexcept;
  /// Heap bytes held (the name maps' nodes estimated).
  [[nodiscard]] std::size_t capacity_bytes() const noexcept;

  void push(Node* n);
  void pop() noexcept;
  /// Removes the entry at `i` (below the top, too).
  void remove_at(std::size_t i);
  /// Inserts `n` so that it lands at index `i`; entries from `i` move up.
  void insert_at(std::size_t i, Node* n);
  /// Replaces the entry at `i` with `n`.
  void replace_at(std::size_t i, Node* n);

  /// Index of `n`, or -1. O(number of open elements with the same tag) for
  /// known HTML tags; a walk from the top otherwise.
  [[nodiscard]] std::ptrdiff_t index_of(const Node* n) const noexcept;
  [[nodiscard]] bool contains(const Node* n) const noexcept { return index_of(n) >= 0; }

  /// Index of the topmost HTML element with tag `t`, or -1.
  [[nodiscard]] std::ptrdiff_t topmost(tag t) const noexcept {
    const auto& p = positions_[static_cast<std::size_t>(t)];
    return p.empty() ? -1 : static_cast<std::ptrdiff_t>(p.back());
  }
  /// Index of the topmost HTML element whose tag is in `s`, or -1.
  [[nodiscard]] std::ptrdiff_t topmost_of(std::initializer_list<tag> tags) const noexcept;
  [[nodiscard]] bool contains(tag t) const noexcept { return topmost(t) >= 0; }

  /// Index of the topmost HTML element with a name that is not a known tag,
  /// or -1.
  [[nodiscard]] std::ptrdiff_t topmost_unknown(std::string_view name) const noexcept {
    auto it = unknown_positions_.find(name);
    return it == unknown_positions_.end() || it->second.empty() ? -1 : static_cast<std::ptrdiff_t>(it->second.back());
  }

  /// Index of the topmost SVG or MathML element whose name is `name` in any
  /// ASCII case, or -1.
  [[nodiscard]] std::ptrdiff_t topmost_foreign(std::string_view name) const noexcept {
    auto it = foreign_positions_.find(name);
    return it == foreign_positions_.end() || it->second.empty() ? -1 : static_cast<std::ptrdiff_t>(it->second.back());
  }

  /// Index of the topmost HTML element, or -1.
  [[nodiscard]] std::ptrdiff_t topmost_html() const noexcept {
    return html_positions_.empty() ? -1 : static_cast<std::ptrdiff_t>(html_positions_.back());
  }

  /// Index of the topmost element that bounds `s`, or -1.
  [[nodiscard]] std::ptrdiff_t boundary(scope s) const noexcept {
    const auto& b = boundaries_[static_cast<std::size_t>(s)];
    return b.empty() ? -1 : static_cast<std::ptrdiff_t>(b.back());
  }

  /// "Has an element in scope": the topmost HTML `t` lies at or above the
  /// topmost boundary of `s` (a boundary that is itself `t` counts as found).
  [[nodiscard]] bool in_scope(tag t, scope s) const noexcept {
    auto i = topmost(t);
    return i >= 0 && i >= boundary(s);
  }
  [[nodiscard]] bool any_in_scope(std::initializer_list<tag> tags, scope s) const noexcept {
    auto i = topmost_of(tags);
    return i >= 0 && i >= boundary(s);
  }
  /// Whether the element at index `i` is in scope `s`.
  [[nodiscard]] bool index_in_scope(std::ptrdiff_t i, scope s) const noexcept {
    return i >= 0 && i >= boundary(s);
  }

  /// Number of open SVG and MathML elements.
  [[nodiscard]] std::size_t foreign_count() const noexcept { return foreign_count_; }

 private:
  void index(std::size_t i);
  void unindex(std::size_t i) noexcept;
  /// Unindexes every entry from the top down to `i` (inclusive).
  void unindex_from(std::size_t i) noexcept;
  void reindex_from(std::size_t i);

  std::vector<Node*> nodes_;
  std::array<std::vector<std::uint32_t>, k_tag_count> positions_;
  std::array<std::vector<std::uint32_t>, k_scope_count> boundaries_;
  // Elements with other names, so that their end tags need no walk either.
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> unknown_positions_;
  // SVG and MathML elements by name in any ASCII case, and where the HTML
  // ones are: an end tag in foreign content finds its element without a
  // walk. The key is the name of the first element indexed under it (the
  // document's own text, which outlives the stack), so that a pop, which
  // must not fail, looks its entry up without making a lower-cased copy.
  struct ascii_case_blind_hash {
    [[nodiscard]] std::size_t operator()(std::string_view s) const noexcept;
  };
  struct ascii_case_blind_equal {
    [[nodiscard]] bool operator()(std::string_view a, std::string_view b) const noexcept;
  };
  std::unordered_map<std::string_view, std::vector<std::uint32_t>, ascii_case_blind_hash, ascii_case_blind_equal>
      foreign_positions_;
  std::vector<std::uint32_t> html_positions_;
  std::size_t foreign_count_ = 0;
};

}  // namespace html::tree
