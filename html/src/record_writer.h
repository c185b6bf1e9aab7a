#pragma once
// Write access to a document's records for the parser's code outside the
// tree builder class (the parse entry point, doctype records) and for its
// tests: the fields and the document's building calls are private to the
// record, the tree builder and this class.

#include <cstddef>
#include <span>
#include <string_view>

#include "html/document.h"

namespace html::detail {

class record_writer {
 public:
  [[nodiscard]] static char* allocate_bytes(Document& doc, std::size_t n) { return doc.allocate_bytes(n); }
  [[nodiscard]] static bool is_last_allocation(const Document& doc, const char* p, std::size_t size) noexcept {
    return doc.is_last_allocation(p, size);
  }
  static void resize_last_bytes(Document& doc, char* p, std::size_t old_size, std::size_t new_size) {
    doc.resize_last_bytes(p, old_size, new_size);
  }
  [[nodiscard]] static std::string_view store(Document& doc, std::string_view bytes) { return doc.store(bytes); }
  [[nodiscard]] static std::span<Attribute> allocate_attributes(Document& doc, std::size_t n) {
    return doc.allocate_attributes(n);
  }
  static void size_for_input(Document& doc, std::size_t input_bytes) noexcept { doc.size_for_input(input_bytes); }
  [[nodiscard]] static std::size_t committed_bytes(const Document& doc) noexcept { return doc.committed_bytes(); }

  static void set(record_text& field, std::string_view bytes) { field = bytes; }
  static void set(record_text& field, const record_text& other) { field = other; }
  static void set(record_ns& field, std::string_view name) noexcept { field = name; }
  static void set(node_ref& field, Node* n) noexcept { field = n; }
  static void set(record_list<Attribute>& field, std::span<Attribute> run) noexcept { field = run; }
  static void set(Attribute& to, const Attribute& from) { to = from; }
};

}  // namespace html::detail
