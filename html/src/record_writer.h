#pragma once
// The one writer of the document record: every node made, every link, text,
// namespace and attribute list written, and the document's memory for texts
// built in place go through here, for the tree builder, the parse entry
// point and the tests and tools that build a tree by hand. The record's
// fields and the document's storage grant this class alone their writes.

#include <cstddef>
#include <span>
#include <string_view>

#include "html/document.h"

namespace html::detail {

class record_writer {
 public:
  /// A new detached node of `doc`. `data` is referenced when it lies in the
  /// document, copied into it otherwise (static names once). `ns`: one of
  /// "", "svg", "math", "xlink", "xml", "xmlns".
  [[nodiscard]] static Node* create(document_storage& doc, NodeType type, std::string_view data = {},
                                    std::string_view ns = {});

  /// Tree surgery. Preconditions (checked in debug builds): every node is of
  /// one document; `child` is detached (no parent, no siblings); for
  /// `insert_before`, `ref` is a child of `parent` or null (then: append).
  static void append_child(Node* parent, Node* child) noexcept;
  static void insert_before(Node* parent, Node* child, Node* ref) noexcept;
  /// Detaches `child` from `parent` (its parent); it may be inserted again.
  static void remove_child(Node* parent, Node* child) noexcept;

  /// `n` value-initialised attributes in `doc`: a run that `Node::Attr`
  /// takes whole (no part of one).
  [[nodiscard]] static std::span<Attribute> allocate_attributes(document_storage& doc, std::size_t n);

  // The document's memory (html/detail/document_storage.h).
  [[nodiscard]] static char* allocate_bytes(Document& doc, std::size_t n) { return doc.allocate_bytes(n); }
  [[nodiscard]] static bool is_last_allocation(const Document& doc, const char* p, std::size_t size) noexcept {
    return doc.is_last_allocation(p, size);
  }
  static void resize_last_bytes(Document& doc, char* p, std::size_t old_size, std::size_t new_size) {
    doc.resize_last_bytes(p, old_size, new_size);
  }
  [[nodiscard]] static std::string_view store(Document& doc, std::string_view bytes) { return doc.store(bytes); }
  static void size_for_input(Document& doc, std::size_t input_bytes) noexcept { doc.size_for_input(input_bytes); }
  [[nodiscard]] static std::size_t committed_bytes(const Document& doc) noexcept { return doc.committed_bytes(); }

  // The fields (html/record_fields.h).
  static void set(record_text& field, std::string_view bytes) { field = bytes; }
  static void set(record_text& field, const record_text& other) { field = other; }
  static void set(record_ns& field, std::string_view name) noexcept { field = name; }
  static void set(node_ref& field, Node* n) noexcept { field = n; }
  static void set(record_list<Attribute>& field, std::span<Attribute> run) noexcept { field = run; }
  static void set(Attribute& to, const Attribute& from) { to = from; }
};

}  // namespace html::detail
