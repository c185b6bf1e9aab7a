#pragma once
// The tokenizer's text store for its own tests and fuzz target: each text
// kept in a string of its own until the store goes.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "html/text_allocator.h"

namespace html::testing {

class text_store final : public text_allocator {
 public:
  text_store() = default;
  text_store(const text_store&) = delete;
  text_store& operator=(const text_store&) = delete;
  ~text_store() = default;

  [[nodiscard]] std::string_view store(std::string_view bytes) override {
    if (bytes.empty()) return {};
    return texts_.emplace_back(bytes);  // a deque never moves its elements
  }

  /// How many texts were stored.
  [[nodiscard]] std::size_t size() const noexcept { return texts_.size(); }
  /// The texts stored, in order.
  [[nodiscard]] const std::deque<std::string>& texts() const noexcept { return texts_; }
  /// Whether `v` starts at one of the stored copies.
  [[nodiscard]] bool owns(std::string_view v) const noexcept {
    for (const std::string& t : texts_) {
      if (v.data() == t.data()) return true;
    }
    return false;
  }

 private:
  std::deque<std::string> texts_;
};

}  // namespace html::testing
