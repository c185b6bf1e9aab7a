#include "html/document.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace html::detail {

namespace {

#ifndef NDEBUG
bool same_document(const Node* a, const Node* b) noexcept { return reservation_start(a) == reservation_start(b); }
bool detached(const Node* n) noexcept { return !n->Parent && !n->PrevSibling && !n->NextSibling; }
#endif

}  // namespace

document_storage::document_storage() : root_(create(NodeType::DocumentNode)) {}

Node* document_storage::create(NodeType type, std::string_view data, std::string_view ns) {
  void* mem = arena_.allocate(sizeof(Node), alignof(Node));
  Node* n = new (mem) Node{};
  n->Type = type;
  n->Data = data;
  if (!ns.empty()) n->Namespace = ns;  // the HTML namespace is the empty one already
  return n;
}

std::string_view document_storage::store(std::string_view bytes) {
  if (bytes.empty()) return {};
  char* p = allocate_bytes(bytes.size());
  std::memcpy(p, bytes.data(), bytes.size());
  return {p, bytes.size()};
}

char* document_storage::allocate_bytes(std::size_t n) {
  return static_cast<char*>(arena_.allocate(n == 0 ? 1 : n, 1));
}

std::span<Attribute> document_storage::allocate_attributes(std::size_t n) {
  return record_list<Attribute>::allocate(arena_, n);
}

void document_storage::append_child(Node* parent, Node* child) noexcept {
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

void document_storage::insert_before(Node* parent, Node* child, Node* ref) noexcept {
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
  child->PrevSibling = ref->PrevSibling;
  if (ref->PrevSibling) {
    ref->PrevSibling->NextSibling = child;
  } else {
    parent->FirstChild = child;
  }
  ref->PrevSibling = child;
}

void document_storage::remove_child(Node* parent, Node* child) noexcept {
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
  child->Parent = nullptr;
  child->PrevSibling = nullptr;
  child->NextSibling = nullptr;
}

}  // namespace html::detail
