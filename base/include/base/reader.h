#pragma once
/// \file
/// A pull stream of bytes: what a fetched body offers to the HTML parse.

#include <cstddef>
#include <string>
#include <utility>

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

/// Reading a stream to its end one `read` at a time: what each outcome
/// means, with one bound on reads that bring nothing, so that a stream
/// that never ends nor fails cannot hold its reader for ever.
class read_to_end {
 public:
  static constexpr int k_max_empty_reads = 100;

  /// After a read whose bytes the caller has taken: true at the end of the
  /// stream, false to read again; or the stream's failure, or, after
  /// `k_max_empty_reads` reads in a row with neither bytes nor error,
  /// "multiple Read calls return no data or error".
  [[nodiscard]] result<bool> ended(read_result& r) {
    if (r.st == read_result::status::failed) return std::move(r.err);
    if (r.st == read_result::status::eof) return true;
    if (r.n > 0) {
      empty_reads_ = 0;
    } else if (++empty_reads_ >= k_max_empty_reads) {
      return error("multiple Read calls return no data or error");
    }
    return false;
  }

 private:
  int empty_reads_ = 0;
};

}  // namespace base
