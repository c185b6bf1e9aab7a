#pragma once
/// \file
/// Where a producer of texts (the tokenizer) keeps the texts it has to
/// rewrite: a store whose copies live as long as the store itself. A
/// `Document` is one, so the rewritten texts live with the tree.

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
