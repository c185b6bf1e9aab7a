#include "tree/element_kinds.h"

namespace html::tree {

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

bool is_html_integration_point(const Node* n) noexcept {
  if (n->Namespace == k_svg) {
    tag t = tag_of(n);
    return t == tag::foreignobject || t == tag::desc || t == tag::title;
  }
  if (n->Namespace != k_math || tag_of(n) != tag::annotation_xml) return false;
  for (const Attribute& a : n->Attr) {
    if (a.Namespace.empty() && a.Key == "encoding") {
      return equals_ignoring_ascii_case(a.Val, "text/html") ||
             equals_ignoring_ascii_case(a.Val, "application/xhtml+xml");
    }
  }
  return false;
}

}  // namespace html::tree
