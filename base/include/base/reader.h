#pragma once
/// \file
/// A pull stream of bytes: what a fetched body offers to the HTML parse.

#include <cstddef>
#include <string>

#include "base/result.h"

namespace base {

/// The outcome of one `reader::read` call.
///
/// - `n > 0`, `status::ok`: `n` bytes were stored.
/// - `status::eof`: the stream has ended; `n` may still be > 0 for the last bytes.
/// - `status::failed`: the stream broke; `err` says why; `n` may be > 0 for bytes
///   stored before the failure.
/// - `n == 0`, `status::ok`: nothing now, nothing wrong (callers bound how often
///   they accept this).
struct read_result {
  enum class status { ok, eof, failed };
  std::size_t n = 0;
  status st = status::ok;
  error err{};
};

/// A byte source. Single-threaded; not copyable through the interface.
class reader {
 public:
  virtual ~reader() = default;
  /// Stores at most `cap` bytes at `buf` (`cap > 0`). Never throws.
  virtual read_result read(char* buf, std::size_t cap) noexcept = 0;
};

}  // namespace base
