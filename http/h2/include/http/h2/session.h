#pragma once
/// \file
/// The client side of one HTTP/2 connection, as a protocol machine: bytes the
/// socket read go in through `receive`, bytes for the socket come out of
/// `take_output`. It never touches a socket, so it runs from memory in tests.
///
/// Typical use by the connection owner, single-threaded:
///
///     auto s = client_session::create();             // preface + SETTINGS queued
///     auto id = s->submit_get(authority, path, "https", fields);
///     write(s->take_output());
///     while (!s->head(*id) && !s->failure(*id)) {     // wait for the answer head
///       n = socket_read(buf);
///       if (n == 0) s->connection_lost(); else (void)s->receive({buf, n});
///       write(s->take_output());                      // SETTINGS ACK, PING ACK, ...
///     }
///     ... s->read(*id, buf, cap) until eof, feeding `receive` when it yields 0 ...
///     s->close_stream(*id);
///
/// Every call that may produce frames (create, submit_get, receive, read,
/// close_stream) leaves them in the output buffer; the owner writes
/// `take_output()` after each of them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/attributes.h"
#include "base/reader.h"
#include "base/header_field.h"
#include "base/response_limits.h"
#include "base/result.h"

namespace http::h2 {

namespace detail {
class session_core;
}

/// Largest response header list accepted, counted as SETTINGS_MAX_HEADER_LIST_SIZE
/// counts it (name + value + 32 per field, pseudo-fields included), per header
/// block. The same bound as an HTTP/1.1 response head; announced to the server.
/// Apart from it, nghttp2 refuses any single HPACK-encoded name or value over
/// 64 KiB as a connection error (COMPRESSION_ERROR).
static_assert(base::k_max_response_head_bytes <= UINT32_MAX, "announced as a 32-bit setting");
inline constexpr auto k_max_header_list_bytes = static_cast<std::uint32_t>(base::k_max_response_head_bytes);

/// Initial stream window and connection window. Large enough that one body at
/// full speed is not throttled by round trips; also the bound on body bytes
/// buffered for a reader that has not taken them yet (per stream, and in all).
inline constexpr std::uint32_t k_window_bytes = 16u << 20;

/// Interim (1xx) answers passed over per request; one more fails the stream.
/// The same bound as for an HTTP/1.1 answer.
using base::k_max_interim_responses;

/// The product token sent as "user-agent" on every request.
inline constexpr std::string_view k_user_agent = "crawler/2.0";

/// One header field as it came off the wire (names are lower case in HTTP/2).
using header_field = base::header_field;

/// A request header field to send; the name is lower-cased on the way out.
struct request_field {
  std::string_view name;
  std::string_view value;
};

/// The final (non-1xx) answer head of a stream.
struct response_head {
  int status = 0;                     ///< three digits, 200..999
  std::vector<header_field> fields;   ///< in arrival order, pseudo-fields left out
};

/// A client HTTP/2 session over one connection. Movable, not copyable; the
/// nghttp2 session it owns is freed with it. A moved-from session may only be
/// destroyed or assigned to. Not thread-safe.
///
/// Memory that cannot be had, by nghttp2 or by our own handling of its
/// frames, is thrown as `std::bad_alloc` from the call that fed or drove
/// nghttp2 (never across nghttp2 itself), not turned into a stream or
/// connection failure: it ends the run. The session is then only to be
/// destroyed.
class client_session {
 public:
  /// Creates the session and queues the client preface, SETTINGS
  /// (ENABLE_PUSH 0, MAX_HEADER_LIST_SIZE `k_max_header_list_bytes`,
  /// INITIAL_WINDOW_SIZE `k_window_bytes`) and a WINDOW_UPDATE raising the
  /// connection window to `k_window_bytes`. Allocates; throws
  /// `std::bad_alloc` when nghttp2 cannot.
  static base::result<client_session> create();

  client_session(client_session&&) noexcept;
  client_session& operator=(client_session&&) noexcept;
  client_session(const client_session&) = delete;
  client_session& operator=(const client_session&) = delete;
  ~client_session();

  /// Queues a GET without body as a new stream and returns its id (odd, > 0).
  /// The header block is, in this order: ":authority" `authority`, ":method"
  /// "GET", ":path" `path`, ":scheme" `scheme`, each of `extra` in the given
  /// order with its name lower-cased (an "authorization" value is marked never
  /// to be indexed), "accept-encoding" "gzip", "user-agent" `k_user_agent`.
  /// Preconditions: `extra` holds no pseudo-field and no connection-specific
  /// field (connection, keep-alive, transfer-encoding, upgrade, host).
  /// The views are copied; none is kept. Errors: "http2: connection is going
  /// away" after a GOAWAY in either direction; the connection's failure once
  /// it has failed; "http2: connection closed" after `connection_lost`;
  /// "http2: no stream ids left" when the id space is used up.
  base::result<std::int32_t> submit_get(std::string_view authority, std::string_view path,
                                        std::string_view scheme, std::span<const request_field> extra);

  /// Feeds bytes read from the socket; all of them are consumed. Streams
  /// change state as frames arrive (poll `head`, `failure`, `read`). An error
  /// means the connection is over and every open stream has failed with the
  /// same reason: the server broke the protocol ("http2: connection error:
  /// PROTOCOL_ERROR", plus the offending frame and nghttp2's finding when
  /// known, e.g. ": PUSH_PROMISE: protocol violation"), nghttp2 failed
  /// fatally ("http2: " and its reason,
  /// e.g. "too many CONTINUATION frames"), or the connection had failed
  /// before (the same text again). Frames queued by this call (a GOAWAY
  /// among them) are in `take_output()`; write them before closing.
  base::result<void> receive(std::string_view bytes);

  /// The caller's socket reached end of input (or broke). Every stream that
  /// has not ended fails: "connection closed before response" when its head
  /// had not arrived, else "unexpected EOF"; after a GOAWAY with an error code,
  /// "http2: server sent GOAWAY (ENHANCE_YOUR_CALM)". Body bytes already
  /// buffered stay readable before that failure. No stream can be opened
  /// afterwards, and `receive` fails with "http2: connection closed".
  void connection_lost();

  /// Takes all bytes queued for the socket and empties the buffer.
  [[nodiscard]] std::string take_output();

  /// True when `take_output()` would return bytes.
  [[nodiscard]] bool want_write() const noexcept;

  /// True when a new request may start now: no GOAWAY either way, not failed or
  /// lost, stream ids left, and fewer open streams than the server's
  /// SETTINGS_MAX_CONCURRENT_STREAMS.
  [[nodiscard]] bool can_take_new_stream() const noexcept;

  /// The final answer head of `stream`, or null while it has not arrived (or
  /// the stream is unknown). Interim answers never show here. Valid until
  /// `close_stream(stream)` or the session's end.
  [[nodiscard]] const response_head* head(std::int32_t stream) const noexcept BASE_LIFETIME_BOUND;

  /// Interim answers passed over on `stream` so far.
  [[nodiscard]] int interim_count(std::int32_t stream) const noexcept;

  /// Why `stream` failed, or null while it has not (or is unknown). Reasons:
  /// - "too many 1xx responses": more than `k_max_interim_responses`;
  /// - "response head too large": a header block over `k_max_header_list_bytes`;
  /// - "http2: server reset stream 3: CANCEL" (any code; unknown ones as
  ///   "error code 0x77");
  /// - "http2: server sent GOAWAY (NO_ERROR); stream 5 was not processed";
  /// - "http2: malformed response on stream 3: invalid header field" (or
  ///   "invalid :status", or the code nghttp2 reset it with, e.g.
  ///   "PROTOCOL_ERROR" for a body that does not match its content-length);
  /// - "http2: stream 3 closed before the response ended";
  /// - "http2: request not sent: ..." when nghttp2 could not send the HEADERS;
  /// - the connection's failure (see `receive`), or those of `connection_lost`.
  /// The first failure sticks. Valid until `close_stream(stream)`.
  [[nodiscard]] const base::error* failure(std::int32_t stream) const noexcept BASE_LIFETIME_BOUND;

  /// True when `stream` failed because the server declared it unprocessed
  /// (REFUSED_STREAM, or above the last stream id of a GOAWAY): the request
  /// may safely be sent again on another connection.
  [[nodiscard]] bool unprocessed(std::int32_t stream) const noexcept;

  /// Moves up to `cap` body bytes of `stream` into `buf` and gives their
  /// window back to the server (a WINDOW_UPDATE is queued once half a window
  /// has been read). Outcome:
  /// - `n > 0`, ok: bytes stored, more may follow;
  /// - eof: the body has ended; `n` may be > 0 for its last bytes;
  /// - `n == 0`, ok: nothing buffered yet; feed `receive` and try again;
  /// - failed: `err` is the stream's failure, reported once the bytes that
  ///   arrived before it have been read; also "http2: unknown stream N".
  /// Body bytes of a stream wait here only until read; the windows bound them.
  base::read_result read(std::int32_t stream, char* buf, std::size_t cap);

  /// Forgets `stream`: when it is still open, queues RST_STREAM (CANCEL);
  /// unread bytes go back to the connection window. Call it for every stream
  /// once done with it (ended, failed or abandoned). Unknown ids are ignored.
  /// Never throws: when memory for the reset cannot be had, the connection
  /// ends instead (it can carry no new stream) — the stream is given up
  /// either way.
  void close_stream(std::int32_t stream) noexcept;

 private:
  explicit client_session(std::unique_ptr<detail::session_core> core) noexcept;
  std::unique_ptr<detail::session_core> core_;
  /// The tests' view of state no caller acts on (tests/support/session_inspector.h).
  friend struct session_inspector;
};

}  // namespace http::h2
