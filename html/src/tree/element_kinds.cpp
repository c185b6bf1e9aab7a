/*
 * Tells whether a foreign node switches its content back to HTML rules, from its namespace, tag
 * and encoding attribute.
 */
#include "tree/element_kinds.h"

#include "base/ascii.h"

namespace html::tree {

bool is_html_integration_point(const Node* n) noexcept {
  if (n->Namespace == k_svg) {
    tag t = tag_of(n);
    return t == tag::foreignobject || t == tag::desc || t == tag::title;
  }
  if (n->Namespace != k_math || tag_of(n) != tag::annotation_xml) return false;
  for (const Attribute& a : n->Attr) {
    if (a.Namespace.empty() && a.Key == "encoding") {
      // The first encoding attribute without a namespace decides, whatever follows it; only letter
      // case may differ.
      return base::equals_ignoring_case(a.Val, "text/html") ||
             base::equals_ignoring_case(a.Val, "application/xhtml+xml");
    }
  }
  return false;
}

}  // namespace html::tree
