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
  /// Stores at most `cap` bytes at `buf` (`cap > 0`). Throws nothing but
  /// `std::bad_alloc`: memory that cannot be had is not a stream failure
  /// but one that ends the run, so it is passed on, never turned into a
  /// read error nor left to end the process.
  virtual read_result read(char* buf, std::size_t cap) = 0;
};

}  // namespace base
