#include "src/h1_body.h"

#include <cstring>
#include <new>

namespace http::detail {

h1_body::h1_body(std::unique_ptr<connection> conn, std::unique_ptr<h1::response_parser> parser, std::string input,
                 std::weak_ptr<pool> pool) noexcept
    : conn_(std::move(conn)), parser_(std::move(parser)), in_(std::move(input)), pool_(std::move(pool)) {}

h1_body::~h1_body() = default;  // an unfinished body's connection closes with it

void h1_body::finish() {
  state_.end();
  // Not reused when bytes follow the answer (nobody asked for them: the
  // connection is out of step with its server), nor after 101 (it now
  // speaks another protocol).
  const bool reusable = parser_->keep_alive() && in_pos_ == in_.size() && parser_->head().status_code != 101;
  if (reusable) {
    if (auto p = pool_.lock()) p->put(std::move(conn_));
  }
  conn_.reset();
}

base::read_result h1_body::fail(base::error e) {
  conn_.reset();
  return state_.fail(std::move(e));
}

base::read_result h1_body::hand_out(std::size_t produced) {
  using st = base::read_result::status;
  if (!parser_->done()) {
    // Framing already received after these bytes (the last chunk) may end
    // the body now, which frees the connection sooner; a failure met after
    // them comes now too, rather than after another wait on the socket.
    auto framing = parser_->put_body(std::string_view(in_).substr(in_pos_), nullptr, 0);
    if (!framing) {
      conn_.reset();
      return state_.fail(std::move(framing).error(), produced);
    }
    in_pos_ += framing->consumed;
  }
  if (parser_->done()) {
    finish();
    return {produced, st::eof, {}};
  }
  return {produced, st::ok, {}};
}

base::read_result h1_body::read(char* buf, std::size_t cap) {
  using st = base::read_result::status;
  if (!state_.reading()) return state_.repeat();
  for (;;) {
    if (parser_->done()) {
      finish();
      return {0, st::eof, {}};
    }
    if (in_pos_ < in_.size()) {
      std::string_view pending(in_.data() + in_pos_, in_.size() - in_pos_);
      auto step = parser_->put_body(pending, buf, cap);
      if (!step) return fail(std::move(step).error());
      in_pos_ += step->consumed;
      if (step->produced > 0) return hand_out(step->produced);
      if (parser_->done()) continue;
      if (step->consumed > 0) continue;  // framing only (a chunk header); go on
    }
    // Keep only the bytes the parser still wants, then read more: into the
    // caller's buffer when it has room for a whole read after what is held
    // back (at most part of a chunk-size line; the framing is then taken out
    // in place), else into our own.
    in_.erase(0, in_pos_);
    in_pos_ = 0;
    const std::size_t held = in_.size();
    const bool direct = held <= k_max_direct_held && cap >= held + k_read_chunk;
    char* into = buf + held;
    std::size_t room = cap - held;
    if (direct) {
      if (held > 0) std::memcpy(buf, in_.data(), held);
    } else {
      in_.resize(held + k_read_chunk);
      into = in_.data() + held;
      room = k_read_chunk;
    }
    auto got = conn_->stream->read_some(into, room);
    if (!direct) in_.resize(held + (got ? *got : 0));
    if (!got) return fail(std::move(got).error());
    if (*got == 0) {
      if (auto end = parser_->put_eof(); !end) return fail(std::move(end).error());
      state_.end();  // a body that ran to the end of the connection
      conn_.reset();
      return {0, st::eof, {}};
    }
    if (direct) {
      const std::size_t n = held + *got;
      auto step = parser_->put_body(std::string_view(buf, n), buf, cap);
      if (!step) return fail(std::move(step).error());
      // What the parser holds back (part of a chunk-size line, or bytes
      // after the answer) lies past every byte it stored.
      in_.assign(buf + step->consumed, n - step->consumed);
      if (step->produced > 0) return hand_out(step->produced);
    }
  }
}

base::result<void> h1_body::close() noexcept {
  // A body whose last byte has arrived frees its connection even unread.
  if (state_.reading() && parser_->done()) {
    try {
      finish();
    } catch (const std::bad_alloc&) {
      // Not kept for reuse: the connection closes below, which is all a
      // close promises.
    }
  }
  conn_.reset();
  state_.end();
  return {};
}

}  // namespace http::detail
