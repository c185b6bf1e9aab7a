#pragma once
/// \file
/// Where the tokenizer keeps the texts it has to rewrite: a store whose
/// copies live as long as the store itself. The parser hands it one that
/// keeps them in the document being built, so they live with the tree.

#include <string_view>

namespace html {

class text_allocator {
 public:
  /// A copy of `bytes` (any bytes) that stays valid as long as this store;
  /// empty for empty bytes. Allocation failure throws `std::bad_alloc`
  /// (fatal).
  [[nodiscard]] virtual std::string_view store(std::string_view bytes) = 0;

 protected:
  text_allocator() = default;
  text_allocator(const text_allocator&) = default;
  text_allocator& operator=(const text_allocator&) = default;
  ~text_allocator() = default;  // not deleted through this type
};

}  // namespace html
