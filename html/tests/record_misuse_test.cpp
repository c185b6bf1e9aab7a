// What the types of the record cannot rule out, debug builds stop at with
// "html record misuse: ...": a record read after its document is gone, a
// field pointed at another document, a namespace that is not one of the
// record's. (Uses that must not compile at all: tests/compile_fail/.)
#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "html/document.h"
#include "html/parser.h"
#include "record_writer.h"

#ifdef NDEBUG
#error "these checks are compiled only without NDEBUG"
#endif

namespace html {
namespace {

using W = detail::record_writer;

// A reservation goes back to a pool when its document is destroyed, so its
// pages stay readable: without the check the reads below would silently
// return what the gone document held.
TEST(RecordMisuse, ReadingARecordOfADestroyedDocumentIsStopped) {
  std::unique_ptr<Document> doc = parse(std::string_view("<p class=c>text</p>"));
  const Node* p = doc->root()->FirstChild->LastChild->FirstChild;
  ASSERT_EQ(p->Data, "p");
  ASSERT_EQ(p->Attr[0].Val, "c");
  const Attribute& cls = p->Attr[0];
  doc.reset();
  EXPECT_DEATH((void)p->Data.size(), "html record misuse: a record outside every live document");
  EXPECT_DEATH((void)static_cast<const Node*>(p->FirstChild), "outside every live document");
  EXPECT_DEATH((void)p->Attr.size(), "outside every live document");
  EXPECT_DEATH((void)cls.Val.data(), "outside every live document");
}

TEST(RecordMisuse, PointingAFieldAtAnotherDocumentIsStopped) {
  Document a;
  Document b;
  Node* in_a = W::create(a, NodeType::ElementNode, "x");
  Node* in_b = W::create(b, NodeType::ElementNode, "y");
  EXPECT_DEATH(W::set(in_a->Parent, in_b), "html record misuse: a link to a node of another document");
  EXPECT_DEATH(W::set(in_a->Attr, W::allocate_attributes(b, 2)),
               "html record misuse: a list of records of another document");
  // Within one document both are fine, and texts of another document are
  // copied, not referenced.
  W::set(in_a->Parent, a.root());
  W::set(in_a->Attr, W::allocate_attributes(a, 2));
  W::set(in_a->Attr[0].Val, in_b->Data);
  EXPECT_EQ(in_a->Parent, a.root());
  EXPECT_EQ(in_a->Attr.size(), 2u);
  EXPECT_EQ(in_a->Attr[0].Val, "y");
  EXPECT_NE(in_a->Attr[0].Val.data(), static_cast<std::string_view>(in_b->Data).data());
}

// A text from outside is copied in by the arena that a field finds from its
// own address: the owner written at the reservation's start. Should that
// word be overwritten, the copy would go to another document.
TEST(RecordMisuse, AnArenaFoundThatIsNotTheDocumentsIsStopped) {
  Document a;
  Document b;
  Node* n = W::create(a, NodeType::ElementNode, "x");
  auto* owner_word = reinterpret_cast<void**>(detail::reservation_base(n));
  EXPECT_DEATH(
      {
        *owner_word = *reinterpret_cast<void**>(detail::reservation_base(b.root()));
        W::set(n->Data, std::string_view("a text from outside"));
      },
      "html record misuse: the arena found is not the document's");
  W::set(n->Data, std::string_view("a text from outside"));
  EXPECT_EQ(n->Data, "a text from outside");
}

TEST(RecordMisuse, ANamespaceOutsideTheRecordsNamesIsStopped) {
  Document doc;
  Node* n = W::create(doc, NodeType::ElementNode, "x");
  for (std::string_view ns : record_ns::k_names) {
    W::set(n->Namespace, ns);
    EXPECT_EQ(n->Namespace, ns);
  }
  EXPECT_DEATH(W::set(n->Namespace, "html"), "html record misuse: not a namespace of the record");
}

// The checks of the building calls live in the library: they are there when
// it was built without NDEBUG.
TEST(RecordMisuse, BuildingAgainstThePreconditionsIsStopped) {
  if (!HTML_LIBRARY_CHECKS) GTEST_SKIP() << "the html library was built with NDEBUG";
  Document a;
  Document b;
  Node* x = W::create(a, NodeType::ElementNode, "x");
  Node* y = W::create(a, NodeType::ElementNode, "y");
  W::append_child(a.root(), x);
  EXPECT_DEATH(W::append_child(a.root(), W::create(b, NodeType::TextNode, "t")),
               "appending a node of another document");
  EXPECT_DEATH(W::append_child(y, x), "appending a node that is not detached");
  EXPECT_DEATH(W::insert_before(a.root(), y, y), "inserting before a node that is not a child");
  EXPECT_DEATH(W::remove_child(y, x), "removing a node from a parent it is not a child of");
  EXPECT_DEATH((void)W::create(a, NodeType::ElementNode, "x", "SVG"), "not a namespace of the record");
}

}  // namespace
}  // namespace html
