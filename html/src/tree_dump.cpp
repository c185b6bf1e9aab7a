/*
 * Turns a document tree into indented text, one entry per node in document order. The walk is a
 * loop over the sibling and parent links, so deep nesting costs heap space for the saved levels
 * and not call stack. Each node is printed before its children, and its attributes follow it one
 * level deeper. The walk and the printer must agree on which elements count as templates, or
 * children would not line up under the "content" line.
 */
#include "html/tree_dump.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace html {

namespace {

void indent(std::string& out, std::size_t level) {
  out += "| ";
  out.append(2 * level, ' ');
}

void print_attributes(std::string& out, std::span<const Attribute> attrs, std::size_t level) {
  std::vector<std::pair<std::string, std::string_view>> lines;
  lines.reserve(attrs.size());
  for (const Attribute& a : attrs) {
    std::string name;
    if (!a.Namespace.empty()) {
      name.append(a.Namespace);
      name += ' ';
    }
    name.append(a.Key);
    lines.emplace_back(std::move(name), a.Val);
  }
  // Sorted by the printed name, namespace prefix included, so source order does not show; equal
  // names keep their order.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (const auto& [name, value] : lines) {
    indent(out, level);
    out += name;
    out += "=\"";
    out.append(value);
    out += "\"\n";
  }
}

// An empty namespace is the HTML one, so a "template" inside svg is an ordinary element here.
bool is_template(const Node* n) {
  return n->Type == NodeType::ElementNode && n->Namespace.empty() && n->Data == "template";
}

// Text is written raw, so a newline in it starts an output line without indentation.
void print_node(std::string& out, const Node* n, std::size_t level) {
  indent(out, level);
  switch (n->Type) {
    case NodeType::ElementNode:
      out += '<';
      if (!n->Namespace.empty()) {
        out.append(n->Namespace);
        out += ' ';
      }
      out.append(n->Data);
      out += ">\n";
      print_attributes(out, n->Attr, level + 1);
      if (is_template(n)) {
        indent(out, level + 1);
        out += "content\n";
      }
      return;
    case NodeType::TextNode:
      out += '"';
      out.append(n->Data);
      out += "\"\n";
      return;
    case NodeType::CommentNode:
      out += "<!-- ";
      out.append(n->Data);
      out += " -->\n";
      return;
    case NodeType::DoctypeNode: {
      out += "<!DOCTYPE ";
      out.append(n->Data);
      std::string_view pub, sys;
      bool ids = false;
      for (const Attribute& a : n->Attr) {
        if (a.Key == "public") pub = a.Val;
        if (a.Key == "system") sys = a.Val;
        // One identifier is enough to print both: with only system "a" the output is "" "a".
        ids = true;
      }
      if (ids) {
        out += " \"";
        out.append(pub);
        out += "\" \"";
        out.append(sys);
        out += '"';
      }
      out += ">\n";
      return;
    }
    default:
      out += "<?>\n";
      return;
  }
}

}  // namespace

std::string dump_tree(const Document& doc) {
  std::string out;
  // Levels of the nodes on the path from the root: a template's children
  // sit two levels below it (under "content").
  std::vector<std::size_t> levels;
  const Node* root = doc.root();
  const Node* n = root->FirstChild;
  std::size_t level = 0;
  while (n) {
    print_node(out, n, level);
    if (n->FirstChild) {
      levels.push_back(level);
      level += is_template(n) ? 2 : 1;
      n = n->FirstChild;
      continue;
    }
    // Climbs to the nearest ancestor with a next sibling. The root never pushed a level, so
    // reaching it must not pop one.
    while (n != root && !n->NextSibling) {
      n = n->Parent;
      if (n != root) {
        level = levels.back();
        levels.pop_back();
      }
    }
    if (n == root) break;
    n = n->NextSibling;
  }
  return out;
}

}  // namespace html
