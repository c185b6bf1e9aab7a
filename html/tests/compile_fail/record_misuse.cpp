// Uses of the document record, through the names the crawler sees, that
// must not compile: each would write a field outside its document (which
// then resolves against the wrong place) or change a tree from outside the
// parser. MISUSE_CASE selects one; with none the file compiles, so the
// error of a case is that case's line.
#include <string_view>
#include <utility>

#include "HtmlTools/Tools.h"

#ifndef MISUSE_CASE
#define MISUSE_CASE 0
#endif

// What readers do: all of it compiles.
std::size_t read(HtmlTools::Node* n) {
  std::string_view data = n->Data;
  const HtmlTools::Node* parent = n->Parent;
  std::size_t sum = data.size() + (parent ? 1 : 0) + n->Attr.size();
  for (const HtmlTools::Attribute& a : n->Attr) sum += a.Key.size() + a.Val.size() + a.Namespace.empty();
  for (HtmlTools::Node* c = n->FirstChild; c; c = c->NextSibling) sum += c->Type == HtmlTools::ElementNode;
  return sum;
}

void misuse(HtmlTools::Node* n, HtmlTools::Document& doc) {
  (void)n;
  (void)doc;
#if MISUSE_CASE == 1
  HtmlTools::Attribute a;  // an attribute outside any document
#elif MISUSE_CASE == 2
  HtmlTools::Attribute& a = n->Attr[1];
  a = n->Attr[0];  // assigning a record from outside
#elif MISUSE_CASE == 3
  HtmlTools::Node copy = *n;  // a copy of a node, away from its document
#elif MISUSE_CASE == 4
  n->Data = "text";  // writing a text from outside
#elif MISUSE_CASE == 5
  n->Parent = nullptr;  // writing a link from outside
#elif MISUSE_CASE == 6
  n->Attr[0].Val = n->Attr[1].Val;  // assigning a field to another
#elif MISUSE_CASE == 7
  auto data = n->Data;  // a copy of a field: it would read another place
#elif MISUSE_CASE == 8
  auto* fresh = new HtmlTools::Node;  // a node made outside its document
#elif MISUSE_CASE == 9
  n->Namespace = n->Parent->Namespace;  // writing the namespace from outside
#elif MISUSE_CASE == 10
  html::record_text standalone;  // a field of no record
#elif MISUSE_CASE == 11
  (void)doc.allocate_bytes(16);  // what only the parser's tree builder calls
#elif MISUSE_CASE == 12
  HtmlTools::Attribute moved = std::move(n->Attr[0]);  // a moved-out record
#elif MISUSE_CASE == 13
  (void)doc.create(HtmlTools::ElementNode, "a");  // making a node from outside
#elif MISUSE_CASE == 14
  HtmlTools::Document::append_child(doc.root(), n);  // linking a node from outside
#elif MISUSE_CASE == 15
  HtmlTools::Document::remove_child(n->Parent, n);  // unlinking a node from outside
#elif MISUSE_CASE == 16
  HtmlTools::Document::insert_before(n->Parent, n, nullptr);  // re-linking a node from outside
#elif MISUSE_CASE == 17
  (void)doc.store("text");  // writing a text into the document from outside
#elif MISUSE_CASE == 18
  (void)html::detail::record_writer::create(doc, HtmlTools::ElementNode);  // the writer is the parser's
#endif
}
