#pragma once
// The tokenizer's text store for a parse: the texts it rewrites are kept in
// the document being built, so they live with the tree.

#include <string_view>

#include "html/document.h"
#include "html/text_allocator.h"
#include "record_writer.h"

namespace html::detail {

class document_texts final : public text_allocator {
 public:
  explicit document_texts(Document& doc) noexcept : doc_(doc) {}

  [[nodiscard]] std::string_view store(std::string_view bytes) override { return record_writer::store(doc_, bytes); }

 private:
  Document& doc_;
};

}  // namespace html::detail
