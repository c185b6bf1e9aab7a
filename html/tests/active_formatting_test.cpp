#include "tree/active_formatting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "html/document.h"
#include "record_writer.h"

namespace html::tree {
namespace {

using writer = detail::record_writer;

// An element "name k=v k=v ..." (a name "svg:x" is in the SVG namespace).
Node* element(Document& doc, std::string_view spec) {
  std::istringstream in{std::string(spec)};
  std::string name;
  in >> name;
  std::vector<std::pair<std::string, std::string>> attrs;
  for (std::string kv; in >> kv;) attrs.emplace_back(kv.substr(0, kv.find('=')), kv.substr(kv.find('=') + 1));
  std::string_view ns;
  if (name.starts_with("svg:")) {
    ns = "svg";
    name.erase(0, 4);
  }
  Node* n = writer::create(doc, NodeType::ElementNode, name, ns);
  n->DataAtom = static_cast<std::uint32_t>(ns.empty() ? lookup_tag(name) : tag::unknown);
  if (attrs.empty()) return n;
  std::span<Attribute> run = writer::allocate_attributes(doc, attrs.size());
  for (std::size_t i = 0; i < attrs.size(); ++i) {
    writer::set(run[i].Key, attrs[i].first);
    writer::set(run[i].Val, attrs[i].second);
  }
  writer::set(n->Attr, run);
  return n;
}

// Runs `ops` ("|" pushes a marker, "clear" clears to the last marker, any
// other op pushes a new element of that spec) after `padding` distinct
// elements, and lists the entries as the ops that pushed them ("|" for a
// marker), the padding left out.
std::string run(const std::vector<std::string_view>& ops, int padding) {
  Document doc;
  active_formatting list;
  std::vector<std::pair<Node*, std::string>> names;
  for (int i = 0; i < padding; ++i) list.push(element(doc, "span n=" + std::to_string(i)));
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (ops[i] == "|") {
      list.push_marker();
    } else if (ops[i] == "clear") {
      list.clear_to_marker();
    } else {
      Node* n = element(doc, ops[i]);
      names.emplace_back(n, std::to_string(i + 1));
      list.push(n);
    }
  }
  std::string out;
  for (std::size_t i = static_cast<std::size_t>(padding); i < list.size(); ++i) {
    std::string name = "|";
    if (list[i]) name = std::find_if(names.begin(), names.end(), [&](const auto& p) { return p.first == list[i]; })->second;
    out += (out.empty() ? "" : " ") + name;
  }
  return out;
}

// The three-of-a-kind rule, on a short list (walked) and after a long one
// (counted per segment): the same answers.
TEST(ActiveFormatting, KeepsAtMostThreeEqualEntriesAfterTheLastMarker) {
  struct case_ {
    std::vector<std::string_view> ops;
    std::string_view expected;  // the op numbers of the entries left
  };
  const case_ cases[] = {
      {{"b", "b", "b", "b"}, "2 3 4"},
      {{"b", "b", "b", "b", "b"}, "3 4 5"},
      {{"b", "i", "b", "i", "b", "i", "b"}, "2 3 4 5 6 7"},
      // Attributes compare as a set: their order is free, their values count.
      {{"b x=1 y=2", "b y=2 x=1", "b x=1 y=2", "b y=2 x=1"}, "2 3 4"},
      {{"b x=1", "b x=2", "b x=1", "b x=1", "b x=2", "b x=1"}, "2 3 4 5 6"},
      {{"b x=1", "b", "b x=1 y=2", "b x=1"}, "1 2 3 4"},
      {{"b", "b", "b", "svg:b"}, "1 2 3 4"},
      // A marker starts a segment: entries before it do not count.
      {{"b", "b", "b", "|", "b", "b", "b"}, "1 2 3 | 5 6 7"},
      {{"b", "|", "b", "b", "b", "b"}, "1 | 4 5 6"},
      // Clearing to the marker removes it and what follows; the segment
      // before it counts again.
      {{"b", "b", "|", "b", "i", "clear", "b", "b"}, "2 7 8"},
      {{"b", "|", "b", "|", "b", "clear", "b", "b", "b"}, "1 | 7 8 9"},
  };
  for (int padding : {0, 40}) {
    for (const case_& c : cases) {
      EXPECT_EQ(run(c.ops, padding), c.expected) << "padding " << padding << ", first op " << c.ops[0];
    }
  }
}

// The rule as written: walk back to the last marker, compare elements by
// name, namespace and attribute set, drop the earliest of three equal ones.
struct reference_list {
  std::vector<Node*> entries;  // null: marker

  static bool equal(const Node* a, const Node* b) {
    auto attrs = [](const Node* n) {
      std::vector<std::tuple<std::string, std::string, std::string>> v;
      for (const Attribute& x : n->Attr) v.emplace_back(std::string(x.Namespace), std::string(x.Key), std::string(x.Val));
      std::sort(v.begin(), v.end());
      return v;
    };
    return a->Data == b->Data && a->Namespace == b->Namespace && attrs(a) == attrs(b);
  }
  void push(Node* n) {
    int equal_count = 0;
    std::size_t earliest = 0;
    for (std::size_t i = entries.size(); i > 0 && entries[i - 1]; --i) {
      if (equal(entries[i - 1], n)) {
        ++equal_count;
        earliest = i - 1;
      }
    }
    if (equal_count >= 3) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(earliest));
    entries.push_back(n);
  }
  void clear_to_marker() {
    while (!entries.empty()) {
      Node* e = entries.back();
      entries.pop_back();
      if (!e) return;
    }
  }
};

// Random edits of every kind, many past the length where the counts take
// over, checked entry by entry against the rule as written.
TEST(ActiveFormatting, AgreesWithTheRuleAsWrittenAfterEveryEdit) {
  const std::string_view kinds[] = {"b", "b class=x", "b class=y", "b class=x id=z", "b id=z class=x",
                                    "i", "a href=1", "a href=2", "svg:b", "nobr"};
  Document doc;
  std::mt19937 rng(2027);
  active_formatting list;
  reference_list ref;
  auto element_entries = [&] {
    std::vector<std::size_t> v;
    for (std::size_t i = 0; i < ref.entries.size(); ++i) {
      if (ref.entries[i]) v.push_back(i);
    }
    return v;
  };
  auto clone = [&](const Node* n) {
    Node* copy = writer::create(doc, NodeType::ElementNode, n->Data, n->Namespace);
    copy->DataAtom = n->DataAtom;
    std::span<Attribute> run = writer::allocate_attributes(doc, n->Attr.size());
    for (std::size_t k = 0; k < run.size(); ++k) writer::set(run[k], n->Attr[k]);
    writer::set(copy->Attr, run);
    return copy;
  };
  std::size_t longest = 0;
  for (int step = 0; step < 20000; ++step) {
    unsigned op = rng() % 20;
    std::vector<std::size_t> elements = element_entries();
    if (op < 12 || elements.empty()) {
      Node* n = element(doc, kinds[rng() % std::size(kinds)]);
      list.push(n);
      ref.push(n);
    } else if (op < 14) {
      list.push_marker();
      ref.entries.push_back(nullptr);
    } else if (op == 14) {
      list.clear_to_marker();
      ref.clear_to_marker();
    } else if (op < 17) {
      std::size_t i = elements[rng() % elements.size()];
      list.erase(i);
      ref.entries.erase(ref.entries.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (op == 17) {
      // What the adoption agency does: a copy moves to the bookmark.
      std::size_t from = elements[rng() % elements.size()];
      std::size_t bookmark = rng() % (ref.entries.size() + 1);
      Node* copy = clone(ref.entries[from]);
      list.move(from, bookmark, copy);
      ref.entries.erase(ref.entries.begin() + static_cast<std::ptrdiff_t>(from));
      if (from < bookmark) --bookmark;
      ref.entries.insert(ref.entries.begin() + static_cast<std::ptrdiff_t>(bookmark), copy);
    } else {
      // What reopening does: a copy stands in for the closed element.
      std::size_t i = elements[rng() % elements.size()];
      Node* copy = clone(ref.entries[i]);
      list.replace(i, copy);
      ref.entries[i] = copy;
    }
    longest = std::max(longest, ref.entries.size());
    ASSERT_EQ(list.size(), ref.entries.size()) << "step " << step;
    for (std::size_t i = 0; i < ref.entries.size(); ++i) ASSERT_EQ(list[i], ref.entries[i]) << "step " << step;
    std::ptrdiff_t last_a = -1;
    for (std::size_t i = ref.entries.size(); i > 0 && ref.entries[i - 1]; --i) {
      if (ref.entries[i - 1]->Data == "a") {
        last_a = static_cast<std::ptrdiff_t>(i - 1);
        break;
      }
    }
    ASSERT_EQ(list.last_after_marker(tag::a), last_a) << "step " << step;
    if (step % 16 != 0) continue;
    for (std::size_t i = 0; i < ref.entries.size(); ++i) {  // the nodes are distinct
      if (!ref.entries[i]) continue;
      ASSERT_EQ(list.index_of(ref.entries[i]), static_cast<std::ptrdiff_t>(i)) << "step " << step;
    }
  }
  EXPECT_GT(longest, 64u);  // the counted path was taken, not only the walk
}

}  // namespace
}  // namespace html::tree
