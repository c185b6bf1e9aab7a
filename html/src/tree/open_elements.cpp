/*
 * Keeps a stack of nodes together with lists of stack positions: by tag, by name, for the HTML
 * elements as a whole and by bounded scope. Each list is in ascending order, so its last entry is
 * the topmost match, and the header's queries read just that. A push or pop touches only list
 * tails. An edit lower down first takes the entries from that point up off the lists, then changes
 * the stack, then indexes them again at their new positions.
 */
#include "tree/open_elements.h"

#include <algorithm>
#include <array>
#include <bit>

#include "base/ascii.h"
#include "tree/element_kinds.h"

namespace html::tree {

namespace {

constexpr tag_set k_default_scope_html = {tag::applet, tag::caption,  tag::html,   tag::table,
                                          tag::td,     tag::th,       tag::marquee, tag::object,
                                          tag::template_};
constexpr tag_set k_table_scope_html = {tag::html, tag::table, tag::template_};

constexpr unsigned scope_bit(scope s) noexcept { return 1u << static_cast<unsigned>(s); }

// The scopes an HTML element bounds, by its tag alone (unknown names: 0).
constexpr unsigned html_boundary_bits(tag t) noexcept {
  // The table tag gets the default, list item and button bits (1 + 2 + 4), the table bit (8) and
  // the select bit (16) before the special ones are considered. Select works the other way round:
  // whatever is not optgroup or option bounds it, id 0 included.
  unsigned bits = 0;
  if (k_default_scope_html.has(t)) bits |= scope_bit(scope::default_scope) | scope_bit(scope::list_item) | scope_bit(scope::button);
  if (t == tag::ol || t == tag::ul) bits |= scope_bit(scope::list_item);
  if (t == tag::button) bits |= scope_bit(scope::button);
  if (k_table_scope_html.has(t)) bits |= scope_bit(scope::table);
  if (t != tag::optgroup && t != tag::option) bits |= scope_bit(scope::select);
  if (k_special_html.has(t)) {
    bits |= scope_bit(scope::special);
    if (t != tag::address && t != tag::div && t != tag::p) bits |= scope_bit(scope::list_item_close);
  }
  return bits;
}

constexpr auto k_html_boundary_bits = [] {
  std::array<std::uint8_t, k_tag_count> bits{};
  for (std::size_t t = 0; t < k_tag_count; ++t) bits[t] = static_cast<std::uint8_t>(html_boundary_bits(static_cast<tag>(t)));
  return bits;
}();
static_assert(k_scope_count <= 8, "the bits of an entry fit a byte");

bool bounds_default_scope(const Node* n) noexcept {
  if (is_html(n)) return k_default_scope_html.has(tag_of(n));
  if (n->Namespace == k_math) {
    return is_mathml_text_integration_point(n) || tag_of(n) == tag::annotation_xml;
  }
  // What is neither HTML nor MathML is judged by these SVG names.
  tag t = tag_of(n);
  return t == tag::foreignobject || t == tag::desc || t == tag::title;
}

/// Bit `s` set when the element bounds scope `s`.
unsigned boundary_bits(const Node* n) noexcept {
  if (is_html(n)) return k_html_boundary_bits[n->DataAtom];
  unsigned bits = 0;
  auto set = [&bits](scope s) { bits |= 1u << static_cast<unsigned>(s); };
  bool html = is_html(n);
  tag t = tag_of(n);
  // The list item and button scopes extend the default one, so its foreign boundaries bound them
  // too.
  if (bounds_default_scope(n)) {
    set(scope::default_scope);
    set(scope::list_item);
    set(scope::button);
  }
  if (html && (t == tag::ol || t == tag::ul)) set(scope::list_item);
  if (html && t == tag::button) set(scope::button);
  if (html && k_table_scope_html.has(t)) set(scope::table);
  if (!(html && (t == tag::optgroup || t == tag::option))) set(scope::select);
  if (is_special(n)) {
    set(scope::special);
    if (!(html && (t == tag::address || t == tag::div || t == tag::p))) set(scope::list_item_close);
  }
  return bits;
}

}  // namespace

std::size_t open_elements::ascii_case_blind_hash::operator()(std::string_view s) const noexcept {
  std::size_t h = 14695981039346656037u;
  for (char c : s) {
    // Folds case before mixing because keys that compare equal must hash alike: "foreignObject"
    // and "FOREIGNOBJECT" share one entry.
    h ^= static_cast<unsigned char>(base::to_lower(c));
    h *= 1099511628211u;
  }
  return h;
}

bool open_elements::ascii_case_blind_equal::operator()(std::string_view a, std::string_view b) const noexcept {
  return base::equals_ignoring_case(a, b);
}

open_elements::open_elements() = default;

// The name maps are emptied, not kept: their keys are texts of the last
// document.
void open_elements::clear() noexcept {
  nodes_.clear();
  for (auto& p : positions_) p.clear();
  for (auto& b : boundaries_) b.clear();
  unknown_positions_.clear();
  foreign_positions_.clear();
  html_positions_.clear();
  foreign_count_ = 0;
}

std::size_t open_elements::capacity_bytes() const noexcept {
  std::size_t positions = html_positions_.capacity();
  for (const auto& p : positions_) positions += p.capacity();
  for (const auto& b : boundaries_) positions += b.capacity();
  return nodes_.capacity() * sizeof(void*) + positions * sizeof(std::uint32_t) +
         (unknown_positions_.bucket_count() + foreign_positions_.bucket_count()) * sizeof(void*);
}

void open_elements::index(std::size_t i) {
  const Node* n = nodes_[i];
  auto pos = static_cast<std::uint32_t>(i);
  if (is_html(n)) {
    if (n->DataAtom != 0) {
      positions_[n->DataAtom].push_back(pos);
    } else {
      unknown_positions_[n->Data].push_back(pos);
    }
    html_positions_.push_back(pos);
  } else {
    foreign_positions_[n->Data].push_back(pos);
    ++foreign_count_;
  }
  // Visits the set bits from the lowest up, as b &= b - 1 clears the lowest one: 18 (binary 10010)
  // gives list 1, then list 4, then stops.
  for (unsigned b = boundary_bits(n); b != 0; b &= b - 1) boundaries_[static_cast<std::size_t>(std::countr_zero(b))].push_back(pos);
}

// Entries are unindexed top first, so each one is the last in its vectors.
void open_elements::unindex(std::size_t i) noexcept {
  const Node* n = nodes_[i];
  if (is_html(n)) {
    if (n->DataAtom != 0) {
      positions_[n->DataAtom].pop_back();
    } else {
      // The lookup needs no end check: index() created the entry, and a vector that runs empty
      // keeps its key until clear(). That is why the queries also test for an empty vector.
      unknown_positions_.find(n->Data)->second.pop_back();
    }
    html_positions_.pop_back();
  } else {
    foreign_positions_.find(n->Data)->second.pop_back();
    --foreign_count_;
  }
  for (unsigned b = boundary_bits(n); b != 0; b &= b - 1) boundaries_[static_cast<std::size_t>(std::countr_zero(b))].pop_back();
}

void open_elements::unindex_from(std::size_t i) noexcept {
  for (std::size_t j = nodes_.size(); j > i; --j) unindex(j - 1);
}

void open_elements::reindex_from(std::size_t i) {
  for (std::size_t j = i; j < nodes_.size(); ++j) index(j);
}

void open_elements::push(Node* n) {
  nodes_.push_back(n);
  index(nodes_.size() - 1);
}

void open_elements::pop() noexcept {
  // Unindexing reads the node from the stack, so it comes before the pop. The stack must not be
  // empty.
  unindex(nodes_.size() - 1);
  nodes_.pop_back();
}

void open_elements::remove_at(std::size_t i) {
  // With html, body, p, b on the stack, remove_at(2) unindexes 3 and 2, erases p, and indexes b
  // again at 2.
  unindex_from(i);
  nodes_.erase(nodes_.begin() + static_cast<std::ptrdiff_t>(i));
  reindex_from(i);
}

void open_elements::insert_at(std::size_t i, Node* n) {
  // When `i` equals the size, nothing is unindexed and the call amounts to a push.
  unindex_from(i);
  nodes_.insert(nodes_.begin() + static_cast<std::ptrdiff_t>(i), n);
  reindex_from(i);
}

void open_elements::replace_at(std::size_t i, Node* n) {
  // Same name and namespace: every index entry stays as it is.
  if (n->Data == nodes_[i]->Data && n->Namespace == nodes_[i]->Namespace) {
    nodes_[i] = n;
    return;
  }
  // The entries above keep their positions, yet they must come off first: lists change only at
  // their tails, and the new node's position has to go in below theirs.
  unindex_from(i);
  nodes_[i] = n;
  reindex_from(i);
}

std::ptrdiff_t open_elements::index_of(const Node* n) const noexcept {
  const std::vector<std::uint32_t>* positions = nullptr;
  if (is_html(n) && n->DataAtom != 0) {
    positions = &positions_[n->DataAtom];
  } else if (is_html(n)) {
    auto it = unknown_positions_.find(n->Data);
    if (it == unknown_positions_.end()) return -1;
    positions = &it->second;
  }
  if (positions) {
    const auto& p = *positions;
    // Equal tags do not make equal nodes, so pointers are compared, starting from the topmost
    // candidate.
    for (auto it = p.rbegin(); it != p.rend(); ++it) {
      if (nodes_[*it] == n) return static_cast<std::ptrdiff_t>(*it);
    }
    return -1;
  }
  for (std::size_t j = nodes_.size(); j > 0; --j) {
    if (nodes_[j - 1] == n) return static_cast<std::ptrdiff_t>(j - 1);
  }
  return -1;
}

std::ptrdiff_t open_elements::topmost_of(std::initializer_list<tag> tags) const noexcept {
  std::ptrdiff_t best = -1;
  // A tag that is not open yields -1 and so never wins; an empty list gives -1.
  for (tag t : tags) best = std::max(best, topmost(t));
  return best;
}

}  // namespace html::tree
