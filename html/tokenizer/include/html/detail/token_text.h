#pragma once
/// \file
/// The text of a token under construction: a view into the input for as long
/// as every byte appended is the input byte that follows, a private copy from
/// the first byte that is not. Internal to the tokenizer.

#include <cstddef>
#include <string>
#include <string_view>

#include "html/text_allocator.h"

namespace html::detail {

class token_text {
 public:
  /// Appends the input bytes [p, p + n); stays a view if they continue it.
  /// Inlined into every state: the view cases are a few instructions.
  [[gnu::always_inline]] void append_input(const char* p, std::size_t n) {
    if (!copied_) {
      if (size_ == 0) {
        begin_ = p;
        size_ = n;
        return;
      }
      if (begin_ + size_ == p) {
        size_ += n;
        return;
      }
    }
    if (n != 0) append_copy(p, n);
  }

  /// Appends bytes that are not the input's own (rewritten text).
  void append(std::string_view bytes) {
    if (!copied_) start_copy();
    copy_.append(bytes);
  }
  void push_back(char c) {
    if (!copied_) start_copy();
    copy_.push_back(c);
  }

  [[nodiscard]] bool empty() const noexcept { return copied_ ? copy_.empty() : size_ == 0; }

  /// The text so far; valid until the next change.
  [[nodiscard]] std::string_view view() const noexcept {
    return copied_ ? std::string_view(copy_) : std::string_view(begin_, size_);
  }

  /// The text as a view that lives as long as the input and `texts`: the
  /// input view itself, or a copy in `texts`. Allocates only in the latter case.
  [[nodiscard]] std::string_view finish(text_allocator& texts) {
    if (!copied_) return {begin_, size_};
    return copy_.empty() ? std::string_view() : texts.store(copy_);
  }

  /// Heap bytes of the copy buffer.
  [[nodiscard]] std::size_t capacity() const noexcept { return copy_.capacity(); }

  /// Empties the text; the copy buffer keeps its capacity for reuse.
  void clear() noexcept {
    begin_ = nullptr;
    size_ = 0;
    copied_ = false;
    copy_.clear();
  }

 private:
  [[gnu::noinline]] void append_copy(const char* p, std::size_t n) {
    if (!copied_) start_copy();
    copy_.append(p, n);
  }
  void start_copy() {
    copy_.assign(begin_ == nullptr ? "" : begin_, size_);
    copied_ = true;
  }

  const char* begin_ = nullptr;
  std::size_t size_ = 0;
  bool copied_ = false;
  std::string copy_;
};

}  // namespace html::detail
