#pragma once
/// \file
/// The body of an HTTP/1.1 answer, read from its connection on demand.

#include <cstddef>
#include <memory>
#include <string>

#include "http/h1/response_parser.h"
#include "http/client.h"
#include "src/body_state.h"
#include "src/connection.h"
#include "src/pool.h"

namespace http::detail {

/// Bytes asked of the socket at a time: a few TLS records; the body never
/// buffers more than one such read beyond what the caller takes (and the
/// framing line or trailer section the parser waits on, which it bounds).
/// A caller that offers at least this much room is read into directly.
inline constexpr std::size_t k_read_chunk = std::size_t{16} * 1024;

/// Bytes held back that still go first into the caller's buffer, ahead of a
/// direct read: a chunk-size line and the line end before it. More (a
/// trailer section) stays in our own buffer rather than be copied again at
/// every read.
inline constexpr std::size_t k_max_direct_held = h1::k_max_chunk_line_bytes + 2;

class h1_body final : public http::body {
 public:
  /// Takes the connection whose answer head `parser` has read, and `input`:
  /// the bytes already received after that head. At the end of the body the
  /// connection goes back to `pool` when the answer allows keep-alive and
  /// nothing follows it; `pool` may be gone by then (the body outlived the
  /// client), and the connection is closed.
  h1_body(std::unique_ptr<connection> conn, std::unique_ptr<h1::response_parser> parser, std::string input,
          std::weak_ptr<pool> pool) noexcept;
  ~h1_body() override;

  /// Throws only `std::bad_alloc`.
  base::read_result read(char* buf, std::size_t cap) override;
  base::result<void> close() noexcept override;

 private:
  /// Settles at the end and hands the connection back when it is reusable.
  /// Throws only `std::bad_alloc` (the connection is then closed).
  void finish();
  base::read_result fail(base::error e);
  /// The read that hands out `produced` body bytes just stored in the
  /// caller's buffer, after taking in framing already received behind them
  /// (which may end the body, or bring a failure).
  base::read_result hand_out(std::size_t produced);

  std::unique_ptr<connection> conn_;
  std::unique_ptr<h1::response_parser> parser_;
  std::string in_;
  std::size_t in_pos_ = 0;  // bytes of in_ already given to the parser
  std::weak_ptr<pool> pool_;
  body_state state_;
};

}  // namespace http::detail
