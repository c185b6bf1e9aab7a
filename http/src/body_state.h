#pragma once
// Where a body reader stands: still reading, or settled for good (its end
// read, a failure met, or closed). Once settled, every read gives the same
// outcome again: end of stream, or the failure. Handing out a failure copies
// its text, so those calls may throw `std::bad_alloc`.

#include <cstddef>
#include <utility>

#include "base/reader.h"
#include "base/result.h"

namespace http::detail {

class body_state {
 public:
  [[nodiscard]] bool reading() const noexcept { return !settled_; }

  /// What a read gives once settled.
  [[nodiscard]] base::read_result repeat() const {
    if (failed_) return {0, base::read_result::status::failed, failure_};
    return {0, base::read_result::status::eof, {}};
  }

  /// Settles at the end (read to it, or closed).
  void end() noexcept { settled_ = true; }

  /// Settles on `e`; returns the read that reports it, with the `n` bytes
  /// handed out before it.
  base::read_result fail(base::error e, std::size_t n = 0) {
    settled_ = true;
    failed_ = true;
    failure_ = std::move(e);
    return {n, base::read_result::status::failed, failure_};
  }

 private:
  bool settled_ = false;
  bool failed_ = false;
  base::error failure_;
};

}  // namespace http::detail
