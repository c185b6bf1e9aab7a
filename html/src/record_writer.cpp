/*
 * Makes nodes in a document's arena and links them into a tree through parent, child and sibling
 * pointers. A new node starts detached, the two insertions need a detached child, and removal
 * detaches it again, so a move is a removal followed by an insertion. A parent's end pointers and
 * its children's sibling links must agree, so each operation updates both directions. Without
 * NDEBUG, the preconditions are checked before a link is written.
 */
#include "record_writer.h"

#include <cstddef>
#include <new>

namespace html::detail {

namespace {

#ifndef NDEBUG
bool same_document(const Node* a, const Node* b) noexcept { return reservation_start(a) == reservation_start(b); }
bool detached(const Node* n) noexcept { return !n->Parent && !n->PrevSibling && !n->NextSibling; }
#endif

}  // namespace

Node* record_writer::create(document_storage& doc, NodeType type, std::string_view data, std::string_view ns) {
  void* mem = doc.arena_.allocate(sizeof(Node), alignof(Node));
  // Value-initialised, so the links start null and the node counts as detached.
  Node* n = new (mem) Node{};
  n->Type = type;
  n->Data = data;
  if (!ns.empty()) n->Namespace = ns;  // the HTML namespace is the empty one already
  return n;
}

std::span<Attribute> record_writer::allocate_attributes(document_storage& doc, std::size_t n) {
  return record_list<Attribute>::allocate(doc.arena_, n);
}

void record_writer::append_child(Node* parent, Node* child) noexcept {
#ifndef NDEBUG
  if (!same_document(parent, child)) record_misuse("appending a node of another document");
  if (!detached(child)) record_misuse("appending a node that is not detached");
#endif
  child->Parent = parent;
  child->PrevSibling = parent->LastChild;
  child->NextSibling = nullptr;
  if (parent->LastChild) {
    parent->LastChild->NextSibling = child;
  } else {
    parent->FirstChild = child;
  }
  parent->LastChild = child;
}

void record_writer::insert_before(Node* parent, Node* child, Node* ref) noexcept {
  if (ref == nullptr) {
    append_child(parent, child);
    return;
  }
#ifndef NDEBUG
  if (!same_document(parent, child)) record_misuse("inserting a node of another document");
  if (!detached(child)) record_misuse("inserting a node that is not detached");
  if (ref->Parent != parent) record_misuse("inserting before a node that is not a child of the parent");
#endif
  child->Parent = parent;
  child->NextSibling = ref;
  // Read before ref's back link is overwritten below; afterwards the old neighbour could no longer
  // be reached from ref.
  child->PrevSibling = ref->PrevSibling;
  if (ref->PrevSibling) {
    ref->PrevSibling->NextSibling = child;
  } else {
    parent->FirstChild = child;
  }
  ref->PrevSibling = child;
}

void record_writer::remove_child(Node* parent, Node* child) noexcept {
#ifndef NDEBUG
  if (child->Parent != parent) record_misuse("removing a node from a parent it is not a child of");
#endif
  if (child->PrevSibling) {
    child->PrevSibling->NextSibling = child->NextSibling;
  } else {
    parent->FirstChild = child->NextSibling;
  }
  if (child->NextSibling) {
    child->NextSibling->PrevSibling = child->PrevSibling;
  } else {
    parent->LastChild = child->PrevSibling;
  }
  // The child's own links are cleared last, since the steps above read them. Its children stay
  // attached, so a whole subtree leaves with it.
  child->Parent = nullptr;
  child->PrevSibling = nullptr;
  child->NextSibling = nullptr;
}

}  // namespace html::detail
