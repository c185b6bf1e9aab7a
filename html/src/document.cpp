/*
 * Makes a document's root node and copies texts into its arena without a terminator; an empty text
 * takes no memory, while a zero-byte request still takes one byte.
 */
#include "html/document.h"

#include <cstddef>
#include <cstring>

#include "record_writer.h"

namespace html::detail {

document_storage::document_storage() : root_(record_writer::create(*this, NodeType::DocumentNode)) {}

std::string_view document_storage::store(std::string_view bytes) {
  if (bytes.empty()) return {};
  char* p = allocate_bytes(bytes.size());
  std::memcpy(p, bytes.data(), bytes.size());
  return {p, bytes.size()};
}

char* document_storage::allocate_bytes(std::size_t n) {
  return static_cast<char*>(arena_.allocate(n == 0 ? 1 : n, 1));
}

}  // namespace html::detail
