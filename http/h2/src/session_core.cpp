/*
 * Runs the client end of an HTTP/2 connection in memory, with nghttp2 as the protocol engine.
 * Bytes from the server enter through `receive`; nghttp2 then calls back into the `on_*` members,
 * which record heads, body bytes and failures in `streams_`. Frames to send are gathered in `out_`
 * by `flush_output`, which the entry points call after giving nghttp2 work, and flushing can
 * itself raise events. A stream failure stays with its stream, while a connection failure is
 * stored once and copied to the unfinished streams. A stream's entry lives until `close_stream`.
 */
#include "session_core.h"

#include <charconv>
#include <new>

#include "base/stream_errors.h"
#include "nghttp2_callbacks.h"
#include "nghttp2_errors.h"
#include "request_block.h"
#include "session_limits.h"

namespace http::h2::detail {
namespace {

std::string stream_text(std::int32_t id) { return "stream " + std::to_string(id); }

struct option_deleter {
  void operator()(nghttp2_option* o) const noexcept { nghttp2_option_del(o); }
};

}  // namespace

base::result<std::unique_ptr<session_core>> session_core::create() {
  // Needed only while the session is built: nghttp2 copies the table and does not keep the
  // options, so both may be freed on return.
  callbacks_ptr cbs = make_client_callbacks();
  nghttp2_option* raw_opt = nullptr;
  // nghttp2's constructors fail only for want of memory.
  if (!cbs || nghttp2_option_new(&raw_opt) != 0) throw std::bad_alloc();
  std::unique_ptr<nghttp2_option, option_deleter> opt(raw_opt);
  // Window updates follow what the reader takes, so unread bytes stay bounded.
  nghttp2_option_set_no_auto_window_update(raw_opt, 1);
  nghttp2_option_set_max_continuations(raw_opt, k_max_continuation_frames);

  // Allocated before the nghttp2 session because its address becomes the callbacks' user data; it
  // must not move while the session lives.
  std::unique_ptr<session_core> core(new session_core());
  nghttp2_session* raw = nullptr;
  if (nghttp2_session_client_new2(&raw, cbs.get(), core.get(), raw_opt) != 0) throw std::bad_alloc();
  core->session_.reset(raw);

  const nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, k_max_header_list_bytes},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, k_window_bytes},
  };
  // The INITIAL_WINDOW_SIZE setting covers streams only. The connection's own window (stream 0)
  // has to be raised separately, or it would stay at the protocol default of 65,535 bytes.
  if (nghttp2_submit_settings(raw, NGHTTP2_FLAG_NONE, settings, std::size(settings)) != 0 ||
      nghttp2_session_set_local_window_size(raw, NGHTTP2_FLAG_NONE, 0, k_window_bytes) != 0) {
    throw std::bad_alloc();
  }
  // Puts the client preface and SETTINGS into `out_`, ready before the first request.
  core->flush_output();
  if (core->connection_failure_) return *core->connection_failure_;
  return core;
}

// The memory flag is tested before `rv` because a callback that ran out of memory comes back as a
// plain callback failure, which would otherwise be reported as a connection error. False with no
// connection failure set means a non-fatal code: the session goes on and the caller decides.
bool session_core::check(int rv) {
  if (out_of_memory_ || rv == NGHTTP2_ERR_NOMEM) {
    end_for_want_of_memory();
    throw std::bad_alloc();
  }
  if (rv >= 0) return true;
  if (is_fatal(rv)) {
    dead_ = true;
    fail_connection(base::error("http2: " + std::string(library_error_text(rv))));
  }
  return false;
}

// nghttp2 hands out one chunk per call, valid only until the next call, so each is copied before
// looping; 0 means nothing is left. Callbacks run inside this loop, so streams or the whole
// connection may have failed when it returns.
void session_core::flush_output() {
  if (dead_) return;
  for (;;) {
    const std::uint8_t* data = nullptr;
    const ssize_t n = nghttp2_session_mem_send(session_.get(), &data);
    if (n <= 0) {
      check(n < 0 ? static_cast<int>(n) : 0);
      return;
    }
    try {
      out_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
      end_for_want_of_memory();  // frames nghttp2 counts as sent are lost
      throw;
    }
  }
}

base::result<std::int32_t> session_core::submit_get(std::string_view authority, std::string_view path,
                                                    std::string_view scheme, std::span<const request_field> extra) {
  if (connection_failure_) return *connection_failure_;
  if (lost_) return base::error("http2: connection closed");
  if (goaway_received_ || goaway_sent_) return base::error("http2: connection is going away");
  const request_block block = build_request_block(authority, path, scheme, extra);
  const std::int32_t id =
      nghttp2_submit_request(session_.get(), nullptr, block.fields.data(), block.fields.size(), nullptr, nullptr);
  if (id < 0) {
    check(id);
    if (connection_failure_) return *connection_failure_;
    if (id == NGHTTP2_ERR_STREAM_ID_NOT_AVAILABLE) return base::error("http2: no stream ids left");
    return base::error("http2: request not sent: " + std::string(library_error_text(id)));
  }
  // The entry must exist before the flush: sending can raise `on_not_sent` or `on_stream_close`,
  // which look the stream up by id and ignore unknown ones.
  streams_.try_emplace(id);
  flush_output();
  if (const stream_state* s = find_mut(id); s != nullptr && s->failure) return *s->failure;
  return id;
}

base::result<void> session_core::receive(std::string_view bytes) {
  if (connection_failure_) return *connection_failure_;
  if (lost_) return base::error("http2: connection closed");
  last_lib_error_ = 0;  // name only findings from these bytes in a connection error
  const ssize_t n =
      nghttp2_session_mem_recv(session_.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  check(n < 0 ? static_cast<int>(n) : 0);
  // Must come before the failure test below. On a protocol error nghttp2 only queues a GOAWAY, and
  // the failure is recorded by `on_goaway_sent` while that frame is flushed.
  flush_output();
  if (connection_failure_) return *connection_failure_;
  return {};
}

// Streams that ended keep their result, and buffered body bytes stay readable on the failed ones.
// An error code from an earlier GOAWAY explains the loss better than a bare end of input, so it is
// preferred.
void session_core::connection_lost() {
  lost_ = true;
  for (auto& [id, s] : streams_) {
    if (s.ended || s.failure) continue;
    if (goaway_received_ && goaway_code_ != NGHTTP2_NO_ERROR) {
      fail(id, s, base::error("http2: server sent GOAWAY (" + error_code_name(goaway_code_) + ")"), false);
    } else {
      fail(id, s, s.has_head ? base::unexpected_eof() : base::connection_closed_before_response(), false);
    }
  }
}

bool session_core::want_read() const noexcept {
  return !connection_failure_ && !lost_ && nghttp2_session_want_read(session_.get()) != 0;
}

std::size_t session_core::active_streams() const noexcept {
  std::size_t n = 0;
  for (const auto& [id, s] : streams_) n += !s.closed && !s.ended && !s.failure;
  return n;
}

bool session_core::can_take_new_stream() const noexcept {
  if (connection_failure_ || lost_ || goaway_received_ || goaway_sent_) return false;
  if (nghttp2_session_check_request_allowed(session_.get()) == 0) return false;
  const std::uint32_t limit =
      nghttp2_session_get_remote_settings(session_.get(), NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS);
  // Counts streams nghttp2 still holds, including failed ones whose reset is not yet sent. With a
  // limit of 100, 99 open streams give true and 100 give false.
  std::size_t open = 0;
  for (const auto& [id, s] : streams_) open += !s.closed;
  return open < limit;
}

const stream_state* session_core::find(std::int32_t id) const noexcept {
  auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : &it->second;
}

stream_state* session_core::find_mut(std::int32_t id) noexcept {
  auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : &it->second;
}

base::read_result session_core::read(std::int32_t id, char* buf, std::size_t cap) {
  stream_state* s = find_mut(id);
  if (s == nullptr) return {0, base::read_result::status::failed, base::error("http2: unknown " + stream_text(id))};
  const std::size_t n = s->body.take(buf, cap);
  if (n > 0 && !dead_) {
    // The server may send as much again; nghttp2 queues WINDOW_UPDATE once
    // half a window has been consumed.
    check(nghttp2_session_consume(session_.get(), id, n));
    flush_output();
  }
  // Buffered bytes come before the outcome, so a failure shows only once the queue is empty. The
  // last bytes and the final status arrive together: 1,234 bytes left in a failed stream and a
  // larger buffer give n = 1,234 with `failed`.
  if (!s->body.empty()) return {n, base::read_result::status::ok, {}};
  if (s->ended) return {n, base::read_result::status::eof, {}};
  if (s->failure) return {n, base::read_result::status::failed, *s->failure};
  return {n, base::read_result::status::ok, {}};
}

void session_core::close_stream(std::int32_t id) noexcept {
  auto it = streams_.find(id);
  if (it == streams_.end()) return;
  try {
    stream_state& s = it->second;
    if (!dead_) {
      if (!s.closed) check(nghttp2_submit_rst_stream(session_.get(), NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL));
      // Bytes nobody will read still count against the connection window.
      if (!s.body.empty()) check(nghttp2_session_consume(session_.get(), id, s.body.size()));
    }
    // Erased after the body size was used and before the flush, so that events raised while
    // sending no longer find the stream.
    streams_.erase(it);
    flush_output();
  } catch (const std::bad_alloc&) {
    // The connection is over (no new stream may start on it), and the
    // stream is being given up anyway: nothing is lost by not throwing.
    end_for_want_of_memory();
    // Erases by key, not by `it`: the exception may have come after the erase above, when `it` is
    // no longer valid. A missing key is ignored.
    streams_.erase(id);
  }
}

// The first outcome stands, so a complete response is not spoilt by a later reset. `failure` is
// set before `check`, which may call `fail_connection` and come back here for the same stream; the
// test above then ends the recursion.
void session_core::fail(std::int32_t id, stream_state& s, base::error why, bool reset) {
  if (s.ended || s.failure) return;
  s.failure = std::move(why);
  if (reset && !s.closed && !dead_) {
    check(nghttp2_submit_rst_stream(session_.get(), NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL));
  }
}

void session_core::fail_connection(base::error why) {
  if (connection_failure_) return;
  connection_failure_ = std::move(why);
  for (auto& [id, s] : streams_) fail(id, s, *connection_failure_, false);
}

// Runs for each header block (interim, final, trailers), so the size limit applies per block and
// not to their sum. Ids without an entry, such as streams already given up, are ignored.
int session_core::on_begin_headers(std::int32_t id) {
  stream_state* s = find_mut(id);
  if (s == nullptr) return 0;
  s->block_status = 0;
  s->block_fields.clear();
  s->block_bytes = 0;
  return 0;
}

int session_core::on_header(std::int32_t id, std::string_view name, std::string_view value) {
  stream_state* s = find_mut(id);
  if (s == nullptr || s->failure) return 0;
  s->block_bytes += name.size() + value.size() + k_header_field_overhead;
  if (s->block_bytes > k_max_header_list_bytes) {
    s->block_fields.clear();
    // Returning 0 lets nghttp2 decode the rest of the block. The compression table is shared by
    // the whole connection, so a block cut short would spoil the headers of other streams.
    fail(id, *s, base::response_head_too_large(), true);
    return 0;
  }
  if (name == ":status") {
    // nghttp2 has checked the form: three digits.
    std::from_chars(value.data(), value.data() + value.size(), s->block_status);
  } else if (s->has_head) {
    // Trailers: counted against the limit above, not kept.
  } else if (name.empty() || name.front() != ':') {
    s->block_fields.push_back({std::string(name), std::string(value)});
  }
  return 0;
}

int session_core::on_headers_end(std::int32_t id, bool end_stream) {
  stream_state* s = find_mut(id);
  if (s == nullptr || s->failure) return 0;
  if (!s->has_head) {
    // `has_head` stays false after a 1xx, so the next block is again taken as a candidate for the
    // real head. Exactly `k_max_interim_responses` of them pass; one more fails the stream.
    if (s->block_status >= 100 && s->block_status <= 199) {
      s->block_fields.clear();
      if (++s->interim > k_max_interim_responses) fail(id, *s, base::too_many_interim_responses(), true);
      return 0;
    }
    // nghttp2 checks only that ":status" is three digits.
    if (s->block_status < 200) {
      fail(id, *s, base::error("http2: malformed response on " + stream_text(id) + ": invalid :status"), true);
      return 0;
    }
    s->head.status = s->block_status;
    s->head.fields = std::move(s->block_fields);
    // A moved-from vector has unspecified contents, so it is emptied explicitly.
    s->block_fields.clear();
    s->has_head = true;
  }
  // Reached by a response without a body and by trailers, both of which end the stream on HEADERS.
  if (end_stream) s->ended = true;
  return 0;
}

int session_core::on_data(std::int32_t id, const std::uint8_t* bytes, std::size_t n) {
  stream_state* s = find_mut(id);
  if (s == nullptr || s->failure) {
    // Nobody will read these; give their window back at once.
    const int rv = nghttp2_session_consume(session_.get(), id, n);
    // Runs inside nghttp2, so a fatal code is returned to it instead of going through `check`.
    return is_fatal(rv) ? rv : 0;
  }
  // Not consumed here but in `read`. The window therefore bounds how much an unread stream can
  // buffer.
  s->body.append(bytes, n);
  return 0;
}

int session_core::on_end_stream(std::int32_t id) {
  if (stream_state* s = find_mut(id); s != nullptr && !s->failure) s->ended = true;
  return 0;
}

int session_core::on_rst_stream(std::int32_t id, std::uint32_t code) {
  stream_state* s = find_mut(id);
  if (s == nullptr) return 0;
  // REFUSED_STREAM is the one code that promises the request was not acted on, so the caller may
  // send it again.
  s->unprocessed = code == NGHTTP2_REFUSED_STREAM;
  fail(id, *s, base::error("http2: server reset " + stream_text(id) + ": " + error_code_name(code)), false);
  return 0;
}

int session_core::on_goaway(std::int32_t last_id, std::uint32_t code) {
  goaway_received_ = true;
  goaway_code_ = code;
  // Streams up to `last_id` may still be answered and go on. With streams 1 and 3 open and a last
  // id of 1, only 3 fails.
  for (auto& [id, s] : streams_) {
    if (id <= last_id || s.ended || s.failure) continue;
    s.unprocessed = true;
    fail(id, s,
         base::error("http2: server sent GOAWAY (" + error_code_name(code) + "); " + stream_text(id) +
                     " was not processed"),
         false);
  }
  return 0;
}

// nghttp2 sends a GOAWAY with an error code when it finds a connection error, so this is where
// such an error becomes the connection's failure. The invalid frame is named when one was noted,
// as in "PROTOCOL_ERROR: PUSH_PROMISE: protocol violation".
int session_core::on_goaway_sent(std::uint32_t code) {
  goaway_sent_ = true;
  if (code == NGHTTP2_NO_ERROR) return 0;
  std::string why = "http2: connection error: " + error_code_name(code);
  if (last_lib_error_ != 0) {
    why += ": " + frame_type_name(last_invalid_frame_type_) + ": " + std::string(library_error_text(last_lib_error_));
  }
  fail_connection(base::error(std::move(why)));
  return 0;
}

// Only takes notes; whether the stream or the connection fails shows later, in `on_stream_close`
// or `on_goaway_sent`. Frames on stream 0 have no entry and touch just the connection's notes.
int session_core::on_invalid_frame(std::int32_t id, std::uint8_t frame_type, int lib_error) {
  last_lib_error_ = lib_error;
  last_invalid_frame_type_ = frame_type;
  if (stream_state* s = find_mut(id)) s->lib_error = lib_error;
  return 0;
}

int session_core::on_not_sent(std::int32_t id, int lib_error) {
  if (stream_state* s = find_mut(id)) {
    // The request was still queued when new streams became forbidden, for example by a GOAWAY, so
    // the server never saw it.
    if (lib_error == NGHTTP2_ERR_START_STREAM_NOT_ALLOWED) s->unprocessed = true;
    fail(id, *s, base::error("http2: request not sent: " + std::string(library_error_text(lib_error))), false);
  }
  return 0;
}

int session_core::on_stream_close(std::int32_t id, std::uint32_t code) {
  stream_state* s = find_mut(id);
  if (s == nullptr) return 0;
  // The entry stays in the map, so head, body and failure can still be read after nghttp2 has
  // dropped the stream.
  s->closed = true;
  if (s->ended || s->failure) return 0;
  // A server reset was handled in on_rst_stream, so a code here is nghttp2
  // resetting the stream for what the server sent (e.g. a body that does not
  // match its content-length).
  if (s->lib_error != 0 || code != NGHTTP2_NO_ERROR) {
    const std::string detail =
        s->lib_error != 0 ? std::string(library_error_text(s->lib_error)) : error_code_name(code);
    fail(id, *s, base::error("http2: malformed response on " + stream_text(id) + ": " + detail), false);
  } else {
    fail(id, *s, base::error("http2: " + stream_text(id) + " closed before the response ended"), false);
  }
  return 0;
}

}  // namespace http::h2::detail
