#pragma once
/// \file
/// A fetched body read whole into memory, its digest taken on the way, so
/// that its tree can be looked up before any parse.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "HtmlTools/tree_cache.h"
#include "base/reader.h"
#include "base/result.h"

namespace HtmlTools {

/// Growable bytes, kept between bodies so that reading one after another
/// allocates nothing once the buffer has grown. Grows by `realloc`, which
/// moves a large block's pages instead of copying them.
class body_buffer {
 public:
  /// A buffer larger than this after a body is let go of, so that one huge
  /// page does not hold its memory for the rest of a run.
  static constexpr std::size_t k_max_kept_capacity = std::size_t{8} * 1024 * 1024;

  [[nodiscard]] std::string_view bytes() const noexcept { return {data_.get(), size_}; }
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }

  /// Empties the buffer; frees it when it holds more than
  /// `k_max_kept_capacity`.
  void reset() noexcept;

 private:
  friend base::result<body_digest> read_body(base::reader& body, body_buffer& into, tree_cache* room);

  struct free_bytes {
    void operator()(char* p) const noexcept { std::free(p); }
  };
  struct digest_state;
  struct free_digest_state {
    void operator()(digest_state* s) const noexcept;
  };
  /// Makes room for at least `bytes`; throws `std::bad_alloc`.
  void grow_to(std::size_t bytes);

  std::unique_ptr<char, free_bytes> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::unique_ptr<digest_state, free_digest_state> digest_;  // made at the first body
};

/// Reads `body` to its end into `into` (emptied first) and returns the
/// digest of the bytes (`digest_of(into.bytes())`), taken as they arrive.
///
/// Fails as the parse of a stream does (html/parser.h): with the stream's
/// read error (its message as is; the bytes before it stay in `into`), or,
/// after 100 reads in a row with neither bytes nor error, with "multiple
/// Read calls return no data or error". Does not close the stream.
/// When the buffer cannot grow and `room` holds trees, they are dropped
/// and the growth tried once more; then `std::bad_alloc` is thrown, as it
/// is from the stream's own reads.
[[nodiscard]] base::result<body_digest> read_body(base::reader& body, body_buffer& into, tree_cache* room);

}  // namespace HtmlTools
