#pragma once
/// \file
/// HTTP/1.1 response framing: bytes in, head and body bytes out (no I/O).
///
/// One parser reads one answer. The caller keeps the unconsumed input: a call
/// that returns `consumed < in.size()` wants those bytes again, together with
/// more, on its next call.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/header_field.h"
#include "base/response_limits.h"
#include "base/result.h"

namespace http::h1 {

/// The largest response head (status line and fields, with their line ends),
/// the bound both protocol versions keep.
inline constexpr std::size_t k_max_head_bytes = base::k_max_response_head_bytes;

/// The longest chunk-size line (size, extensions and line end). Servers send
/// a few bytes; the line is held whole until it ends, so it is bounded.
inline constexpr std::size_t k_max_chunk_line_bytes = std::size_t{4} * 1024;

/// The trailer section after the last chunk is held whole until it ends too,
/// and bounded as a head is.
inline constexpr std::size_t k_max_trailer_bytes = k_max_head_bytes;

struct response_head {
  int status_code = 0;
  std::string reason;                          ///< reason phrase as received
  int version = 11;                            ///< 10 or 11
  std::vector<base::header_field> fields;      ///< in order received, names as written
  std::optional<std::uint64_t> content_length; ///< from Content-Length when framed by it
};

class response_parser {
 public:
  response_parser();
  ~response_parser();
  response_parser(const response_parser&) = delete;
  response_parser& operator=(const response_parser&) = delete;

  struct head_step {
    std::size_t consumed = 0;
    bool done = false;  ///< the head is complete; `head()` is valid
  };
  /// Feeds bytes of the head. Until the head is complete nothing is
  /// consumed; then all of it is. Lenient where servers commonly stray (see
  /// head_scan.h).
  /// Errors: `response head too large` (over `k_max_head_bytes`),
  /// `malformed HTTP response: <what>`.
  [[nodiscard]] base::result<head_step> put_head(std::string_view in);

  /// Valid once `put_head` reported `done`.
  [[nodiscard]] const response_head& head() const noexcept;

  /// Hands the head over without copying it: the reason and the fields move
  /// out; the status code, version and length stay readable in `head()`.
  /// Valid once `put_head` reported `done`.
  [[nodiscard]] response_head take_head() noexcept;

  /// True once the whole answer, body included, has been read (immediately
  /// after the head for 1xx, 204, 304 and a zero length).
  [[nodiscard]] bool done() const noexcept;

  /// Whether the connection may carry another request after this answer.
  /// Valid after the head.
  [[nodiscard]] bool keep_alive() const noexcept;

  struct body_step {
    std::size_t consumed = 0;  ///< input bytes used
    std::size_t produced = 0;  ///< body bytes stored at `out`
  };
  /// Feeds input after the head, storing at most `cap` body bytes (chunk
  /// framing removed) at `out`; with `cap` 0 it takes in framing only (and
  /// so can reach the end of a chunked body). `in` may start at `out` (the
  /// framing is then taken out in place; unconsumed input stays where it
  /// was, past the stored bytes). Input it waits on to complete
  /// a chunk-size line or the trailer section is bounded by
  /// `k_max_chunk_line_bytes` and `k_max_trailer_bytes`. Errors:
  /// `malformed HTTP response: <what>` (among them `chunk-size line too
  /// long` and `trailer section too large`); the parser is finished after one.
  /// Body bytes stored before a failure in the same call are handed out
  /// first; the failure comes with the next call.
  [[nodiscard]] base::result<body_step> put_body(std::string_view in, char* out, std::size_t cap);

  /// The input has ended. Completes a body that runs to the end of the
  /// connection; otherwise fails with `unexpected EOF`.
  [[nodiscard]] base::result<void> put_eof();

 private:
  /// Fails the call, or hands out the bytes it stored and keeps `e` for the
  /// next.
  base::result<body_step> failed(base::error e, std::size_t consumed);

  class impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace http::h1
