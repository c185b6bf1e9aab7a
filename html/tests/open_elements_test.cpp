/*
 * Checks the stack of open elements against a deliberately plain model. A seeded random sequence
 * of edits is applied both to the indexed stack and to a vector of the same nodes, and after each
 * edit the indexed answers must equal those found by walking the vector. Index 0 is the bottom of
 * the stack and the last entry is the current node. The nodes belong to one document that outlives
 * both containers.
 */
#include "tree/open_elements.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "html/document.h"
#include "record_writer.h"

namespace html::tree {
namespace {

struct element_kind {
  std::string_view name;
  std::string_view ns;
};

// A mix of scope boundaries of every kind, targets, foreign elements and
// names the tag table does not know.
const std::vector<element_kind> k_kinds = {
    {"html", ""},   {"body", ""},   {"div", ""},      {"p", ""},        {"li", ""},
    {"dd", ""},     {"dt", ""},     {"ol", ""},       {"ul", ""},       {"button", ""},
    {"table", ""},  {"td", ""},     {"th", ""},       {"tr", ""},       {"template", ""},
    {"select", ""}, {"option", ""}, {"optgroup", ""}, {"address", ""},  {"a", ""},
    {"b", ""},      {"span", ""},   {"x-y", ""},      {"x-z", ""},      {"applet", ""},
    {"svg", "svg"}, {"g", "svg"},   {"foreignObject", "svg"}, {"title", "svg"},
    {"math", "math"}, {"mi", "math"}, {"annotation-xml", "math"}, {"p", "math"},
};

// The standard's definitions, checked node by node from the current node.
bool bounds(const Node* n, scope s) {
  // False for a foreign node whatever its name, so a p in the math namespace never counts as the
  // HTML p.
  auto html_in = [n](std::initializer_list<std::string_view> names) {
    if (!n->Namespace.empty()) return false;
    for (auto name : names) {
      if (n->Data == name) return true;
    }
    return false;
  };
  bool base = html_in({"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"}) ||
              (n->Namespace == "math" &&
               (n->Data == "mi" || n->Data == "mo" || n->Data == "mn" || n->Data == "ms" ||
                n->Data == "mtext" || n->Data == "annotation-xml")) ||
              (n->Namespace == "svg" && (n->Data == "foreignObject" || n->Data == "desc" || n->Data == "title"));
  switch (s) {
    case scope::default_scope: return base;
    case scope::list_item: return base || html_in({"ol", "ul"});
    case scope::button: return base || html_in({"button"});
    // Leaves out base on purpose: a td ends the default scope but not the table scope.
    case scope::table: return html_in({"html", "table", "template"});
    // Inverted: everything except these two HTML names is a boundary, foreign elements included.
    case scope::select: return !html_in({"optgroup", "option"});
    default: return false;
  }
}

// The name is tested before the boundary, so an element that is itself a boundary can still be
// found: a table on top is in table scope.
bool naive_in_scope(const std::vector<Node*>& stack, std::string_view name, scope s) {
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if ((*it)->Namespace.empty() && (*it)->Data == name) return true;
    if (bounds(*it, s)) return false;
  }
  return false;
}

std::ptrdiff_t naive_topmost(const std::vector<Node*>& stack, std::string_view name, std::string_view ns) {
  // Runs from size down to 1 and reads i - 1, since an unsigned index could not count below 0.
  // Three entries are checked as 2, 1, 0; no match gives -1.
  for (std::size_t i = stack.size(); i > 0; --i) {
    if (stack[i - 1]->Namespace == ns && stack[i - 1]->Data == name) return static_cast<std::ptrdiff_t>(i - 1);
  }
  return -1;
}

TEST(OpenElements, IndexesAgreeWithAWalkAfterEveryEdit) {
  Document doc;
  // The fixed seed repeats the same edits on each run, so the step printed by a failure can be
  // reached again.
  std::mt19937 rng(12345);
  open_elements open;
  std::vector<Node*> mirror;
  auto make = [&] {
    const element_kind& k = k_kinds[rng() % k_kinds.size()];
    Node* n = detail::record_writer::create(doc, NodeType::ElementNode, k.name, k.ns);
    const std::string lower = base::lowered(k.name);
    // Looked up by the lower-cased name, so foreignObject is searched as foreignobject.
    n->DataAtom = static_cast<std::uint32_t>(lookup_tag(lower));
    return n;
  };
  for (int step = 0; step < 20000; ++step) {
    unsigned op = rng() % 10;
    // Of ten draws six add, three take away and one replaces, so the stack grows by about 0.3 per
    // step, to roughly 6000 entries. An empty stack forces a push, which leaves the other edits a
    // valid index.
    if (mirror.empty() || op < 5) {
      Node* n = make();
      open.push(n);
      mirror.push_back(n);
    } else if (op < 7) {
      open.pop();
      mirror.pop_back();
    } else if (op == 7) {
      std::size_t i = rng() % mirror.size();
      open.remove_at(i);
      mirror.erase(mirror.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (op == 8) {
      // The extra 1 lets the index equal the size, which inserts above the current node.
      std::size_t i = rng() % (mirror.size() + 1);
      Node* n = make();
      open.insert_at(i, n);
      mirror.insert(mirror.begin() + static_cast<std::ptrdiff_t>(i), n);
    } else {
      std::size_t i = rng() % mirror.size();
      Node* n = make();
      open.replace_at(i, n);
      mirror[i] = n;
    }
    ASSERT_EQ(open.size(), mirror.size());
    std::size_t foreign = 0;
    for (Node* n : mirror) foreign += n->Namespace.empty() ? 0 : 1;
    ASSERT_EQ(open.foreign_count(), foreign);
    for (const element_kind& k : k_kinds) {
      if (!k.ns.empty()) {
        const std::string lower = base::lowered(k.name);
        // The lookup takes no namespace, so the comparison relies on no foreign name in k_kinds
        // appearing under both svg and math.
        ASSERT_EQ(open.topmost_foreign(lower), naive_topmost(mirror, k.name, k.ns)) << k.name;
        continue;
      }
      tag t = lookup_tag(k.name);
      if (t == tag::unknown) {
        ASSERT_EQ(open.topmost_unknown(k.name), naive_topmost(mirror, k.name, "")) << k.name;
        continue;
      }
      ASSERT_EQ(open.topmost(t), naive_topmost(mirror, k.name, "")) << k.name;
      for (scope s : {scope::default_scope, scope::list_item, scope::button, scope::table, scope::select}) {
        ASSERT_EQ(open.in_scope(t, s), naive_in_scope(mirror, k.name, s))
            << "step " << step << " " << k.name << " scope " << static_cast<int>(s);
      }
    }
    std::ptrdiff_t last_html = -1;
    for (std::size_t i = 0; i < mirror.size(); ++i) {
      if (mirror[i]->Namespace.empty()) last_html = static_cast<std::ptrdiff_t>(i);
    }
    ASSERT_EQ(open.topmost_html(), last_html);
    std::size_t probe = rng() % mirror.size();
    ASSERT_EQ(open.index_of(mirror[probe]), static_cast<std::ptrdiff_t>(probe));  // nodes are distinct
  }
}

}  // namespace
}  // namespace html::tree
