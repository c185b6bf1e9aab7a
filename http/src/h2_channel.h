#pragma once
/// \file
/// An HTTP/2 connection: the protocol session and the stream it runs over.
/// The session turns bytes into stream events; this pumps bytes between it
/// and the socket, one blocking read at a time, on the caller's thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string_view>

#include "base/reader.h"
#include "base/result.h"
#include "http/h2/session.h"
#include "http/net/stream.h"

namespace http::detail {

/// The ALPN name by which a TLS server selects HTTP/2.
inline constexpr std::string_view k_alpn_h2 = "h2";

/// Input taken in per socket read: a few TLS records, as for HTTP/1.1.
inline constexpr std::size_t k_h2_read_chunk = std::size_t{16} * 1024;

/// Reads taken in at most when an idle connection is checked before reuse:
/// an idle server sends a few control frames at most (SETTINGS, PING,
/// GOAWAY); one that keeps sending is not worth waiting for.
inline constexpr int k_max_idle_refresh_reads = 8;

class h2_channel {
 public:
  /// Starts HTTP/2 on `stream` (the server selected "h2"): sends the client
  /// preface and settings. Reasons: the stream's write failure; running out
  /// of memory throws `std::bad_alloc`, as every member that takes in or
  /// sends frames may.
  [[nodiscard]] static base::result<std::unique_ptr<h2_channel>> open(std::unique_ptr<net::stream> stream);

  /// Sends a GET as a new stream and returns its id. Reasons: the session's
  /// (e.g. "http2: connection is going away") and the stream's write failure,
  /// all of kind `unanswered`: nothing of the request reached the server as
  /// a stream it would act on.
  [[nodiscard]] base::result<std::int32_t> submit(std::string_view authority, std::string_view path,
                                                  std::string_view scheme, std::span<const h2::request_field> extra);

  /// Waits until `id`'s final head has arrived; it stays valid until
  /// `close(id)`. Reasons: the stream's failure (see `failure_of`), of kind
  /// `unanswered` when the server did not act on the request: refused, above
  /// a GOAWAY's last stream, or the connection ended before any frame of its
  /// answer. Such a request may be sent again on another connection.
  [[nodiscard]] base::result<const h2::response_head*> wait_head(std::int32_t id);

  /// Reads `id`'s body as the session's `read` does, reading the socket when
  /// nothing is buffered. A failure's text is `failure_of(id)`.
  [[nodiscard]] base::read_result read(std::int32_t id, char* buf, std::size_t cap);

  /// Forgets `id` (resetting it when still open) and sends what that queued;
  /// memory that cannot be had for that ends the connection instead.
  void close(std::int32_t id) noexcept;

  /// Why `id` failed: the socket's own failure (e.g. `read tls <peer>:
  /// connection reset by peer`) when that ended the stream and the session
  /// could say no more than that the input ended; else the session's reason
  /// (a GOAWAY with an error code explains a loss that follows it). Null
  /// while it has not failed.
  [[nodiscard]] const base::error* failure_of(std::int32_t id) const noexcept;

  /// Takes in what an idle connection received (control frames, GOAWAY, the
  /// end) without waiting, then tells whether a new stream may start on it.
  [[nodiscard]] bool usable_when_idle();

  /// True when the connection may carry further streams once this one ends.
  [[nodiscard]] bool reusable() const noexcept;

 private:
  explicit h2_channel(std::unique_ptr<net::stream> stream, h2::client_session session) noexcept
      : stream_(std::move(stream)), session_(std::move(session)) {}

  /// Writes the session's queued output. A write failure ends the connection.
  base::result<void> flush();
  /// One blocking socket read handed to the session (or the end of input).
  void pump();
  /// The socket failed with `why`: every open stream fails with it, unless
  /// the session had a better reason for its end (a GOAWAY's).
  void lose(base::error why);
  /// True when `id` failed without the server having acted on it (see
  /// `wait_head`).
  [[nodiscard]] bool failed_unanswered(std::int32_t id) const noexcept;
  /// True when `id` failed with the session's plain end-of-input reason.
  [[nodiscard]] bool failed_at_end_of_input(std::int32_t id) const noexcept;

  std::unique_ptr<net::stream> stream_;
  h2::client_session session_;
  std::set<std::int32_t> open_;          // submitted, not yet closed
  std::set<std::int32_t> lost_by_io_;    // ended by the socket's failure
  std::optional<base::error> io_error_;  // the socket's failure, once it failed
  bool ended_ = false;                   // no more input will come
};

}  // namespace http::detail
