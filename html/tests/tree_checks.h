#pragma once
// Checks of the structural invariants every parsed tree must meet, and
// small lookups shared by the parser tests.

#include <string>
#include <vector>

#include "html/document.h"

namespace html::testing {

/// Empty if `doc` meets the record's invariants; otherwise what is wrong.
/// Children chains are consistent both ways, every child's parent is right,
/// elements have names, the root's only element child is one html element,
/// doctypes sit only under the root. Iterative, so any depth is fine.
inline std::string check_invariants(const Document& doc) {
  const Node* root = doc.root();
  if (root->Type != NodeType::DocumentNode || root->Parent || root->PrevSibling || root->NextSibling) {
    return "root is not a detached document node";
  }
  int html_children = 0;
  for (const Node* c = root->FirstChild; c; c = c->NextSibling) {
    if (c->Type == NodeType::ElementNode) {
      if (c->Data != "html" || !c->Namespace.empty()) return "root has an element child other than html";
      ++html_children;
    }
  }
  if (html_children != 1) return "root has " + std::to_string(html_children) + " element children";
  std::vector<const Node*> todo{root};
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    if (n->Type == NodeType::ElementNode && n->Data.empty()) return "element without a name";
    if (n->Type == NodeType::ErrorNode || n->Type == NodeType::RawNode) return "error or raw node";
    if (n->Type == NodeType::DoctypeNode && n->Parent != root) return "doctype below the root";
    if (n != root && n->Type == NodeType::DocumentNode) return "second document node";
    if (!n->FirstChild != !n->LastChild) return "only one of FirstChild/LastChild set";
    const Node* prev = nullptr;
    for (const Node* c = n->FirstChild; c; c = c->NextSibling) {
      if (c->Parent != n) return "child with a wrong Parent";
      if (c->PrevSibling != prev) return "broken PrevSibling chain";
      prev = c;
      todo.push_back(c);
    }
    if (prev != n->LastChild) return "LastChild is not the end of the chain";
  }
  return {};
}

/// Every node in document order (iterative pre-order walk).
inline std::vector<const Node*> all_nodes(const Document& doc) {
  std::vector<const Node*> out;
  std::vector<const Node*> todo{doc.root()};
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    out.push_back(n);
    for (const Node* c = n->LastChild; c; c = c->PrevSibling) todo.push_back(c);
  }
  return out;
}

/// The elements named `name` (any namespace), in document order.
inline std::vector<const Node*> elements_named(const Document& doc, std::string_view name) {
  std::vector<const Node*> out;
  for (const Node* n : all_nodes(doc)) {
    if (n->Type == NodeType::ElementNode && n->Data == name) out.push_back(n);
  }
  return out;
}

}  // namespace html::testing
