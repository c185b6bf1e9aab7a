#pragma once
/// \file
/// The state behind `client_session`: the nghttp2 session, the streams we
/// opened and the output not yet taken. nghttp2 reports frames through the
/// callbacks of nghttp2_callbacks.cpp, which call the `on_*` members here.

#include <nghttp2/nghttp2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/reader.h"
#include "base/result.h"
#include "byte_queue.h"
#include "http/h2/session.h"

namespace http::h2::detail {

/// What the client knows of one stream it opened.
struct stream_state {
  response_head head;
  bool has_head = false;
  int interim = 0;

  // The header block being received.
  int block_status = 0;
  std::vector<header_field> block_fields;
  std::size_t block_bytes = 0;  ///< header-list size so far

  byte_queue body;
  bool ended = false;        ///< END_STREAM arrived
  bool closed = false;       ///< nghttp2 no longer has the stream
  bool unprocessed = false;  ///< the server said it never acted on the request
  int lib_error = 0;         ///< nghttp2's finding on an invalid frame, if any
  std::optional<base::error> failure;
};

struct session_deleter {
  void operator()(nghttp2_session* s) const noexcept { nghttp2_session_del(s); }
};

class session_core {
 public:
  static base::result<std::unique_ptr<session_core>> create();

  base::result<std::int32_t> submit_get(std::string_view authority, std::string_view path, std::string_view scheme,
                                        std::span<const request_field> extra);
  base::result<void> receive(std::string_view bytes);
  void connection_lost();
  std::string take_output() noexcept { return std::exchange(out_, {}); }
  bool want_write() const noexcept { return !out_.empty(); }
  bool want_read() const noexcept;
  bool can_take_new_stream() const noexcept;
  std::size_t active_streams() const noexcept;
  const stream_state* find(std::int32_t id) const noexcept;
  base::read_result read(std::int32_t id, char* buf, std::size_t cap);
  void close_stream(std::int32_t id) noexcept;

  /// A callback ran out of memory; `check` throws it on once nghttp2 returns.
  void note_out_of_memory() noexcept { out_of_memory_ = true; }

  // Events, from the nghttp2 callbacks. Each returns 0 or a fatal nghttp2 code.
  int on_begin_headers(std::int32_t id);
  int on_header(std::int32_t id, std::string_view name, std::string_view value);
  int on_headers_end(std::int32_t id, bool end_stream);
  int on_data(std::int32_t id, const std::uint8_t* bytes, std::size_t n);
  int on_end_stream(std::int32_t id);
  int on_rst_stream(std::int32_t id, std::uint32_t code);
  int on_goaway(std::int32_t last_id, std::uint32_t code);
  int on_goaway_sent(std::uint32_t code);
  int on_invalid_frame(std::int32_t id, std::uint8_t frame_type, int lib_error);
  int on_not_sent(std::int32_t id, int lib_error);
  int on_stream_close(std::int32_t id, std::uint32_t code);

 private:
  session_core() = default;
  stream_state* find_mut(std::int32_t id) noexcept;
  /// Fails `s` unless it has ended or failed already; with `reset`, tells the
  /// server we are done with it.
  void fail(std::int32_t id, stream_state& s, base::error why, bool reset);
  /// Ends the connection: every stream that has not ended fails with `why`.
  void fail_connection(base::error why);
  /// Moves what nghttp2 wants to send into `out_`.
  void flush_output();
  /// Memory ran out mid-way (nghttp2's state, or bytes it handed out, may be
  /// lost): the connection is over and nothing more is asked of nghttp2.
  void end_for_want_of_memory() noexcept {
    out_of_memory_ = true;
    dead_ = true;
    lost_ = true;
  }
  /// Checks an nghttp2 return code; a fatal one fails the connection.
  /// Throws `std::bad_alloc` when nghttp2 or one of our callbacks ran out of
  /// memory, so that the failure is passed on rather than read as the
  /// server's fault.
  bool check(int rv);

  std::unique_ptr<nghttp2_session, session_deleter> session_;
  std::unordered_map<std::int32_t, stream_state> streams_;
  std::string out_;
  std::optional<base::error> connection_failure_;
  bool goaway_received_ = false;
  bool goaway_sent_ = false;
  std::uint32_t goaway_code_ = NGHTTP2_NO_ERROR;
  // The latest invalid frame, for the text of a connection error.
  int last_lib_error_ = 0;
  std::uint8_t last_invalid_frame_type_ = 0;
  bool lost_ = false;
  bool dead_ = false;  ///< nghttp2 hit a fatal error: only deletion is allowed
  bool out_of_memory_ = false;
};

}  // namespace http::h2::detail
