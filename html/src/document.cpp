#include "html/document.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace html {

Document::Document() : root_(create(NodeType::DocumentNode)) {}

Node* Document::create(NodeType type, std::string_view data, std::string_view ns) {
  void* mem = arena_.allocate(sizeof(Node), alignof(Node));
  Node* n = new (mem) Node{};
  n->Type = type;
  n->Data = data;
  n->Namespace = ns;
  return n;
}

std::string_view Document::store(std::string_view bytes) {
  if (bytes.empty()) return {};
  char* p = allocate_bytes(bytes.size());
  std::memcpy(p, bytes.data(), bytes.size());
  return {p, bytes.size()};
}

char* Document::allocate_bytes(std::size_t n) {
  return static_cast<char*>(arena_.allocate(n == 0 ? 1 : n, 1));
}

std::span<Attribute> Document::allocate_attributes(std::size_t n) {
  return record_list<Attribute>::allocate(arena_, n);
}

void Document::append_child(Node* parent, Node* child) noexcept {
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

void Document::insert_before(Node* parent, Node* child, Node* ref) noexcept {
  if (ref == nullptr) {
    append_child(parent, child);
    return;
  }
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

void Document::remove_child(Node* parent, Node* child) noexcept {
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

}  // namespace html
