#include "src/h2_channel.h"

#include <new>
#include <string>

#include "base/stream_errors.h"

namespace http::detail {

base::result<std::unique_ptr<h2_channel>> h2_channel::open(std::unique_ptr<net::stream> stream) {
  auto session = h2::client_session::create();
  if (!session) return std::move(session).error();
  std::unique_ptr<h2_channel> ch(new h2_channel(std::move(stream), std::move(session).value()));
  if (auto sent = ch->flush(); !sent) return std::move(sent).error();
  return ch;
}

base::result<void> h2_channel::flush() {
  if (!session_.want_write()) return {};
  std::string out = session_.take_output();
  if (io_error_) return *io_error_;
  auto sent = stream_->write_all(out);
  if (!sent) {
    lose(sent.error());
    return std::move(sent).error();
  }
  return {};
}

void h2_channel::lose(base::error why) {
  if (ended_) return;
  // The streams still waiting fail with the socket's reason rather than the
  // session's generic end of input; but a reason the session knows (a
  // GOAWAY with an error code received before the loss) explains the loss
  // better, so it stays.
  for (std::int32_t id : open_) {
    if (session_.failure(id) == nullptr) lost_by_io_.insert(id);
  }
  io_error_ = std::move(why);
  ended_ = true;
  session_.connection_lost();
  std::erase_if(lost_by_io_, [&](std::int32_t id) { return !failed_at_end_of_input(id); });
}

bool h2_channel::failed_at_end_of_input(std::int32_t id) const noexcept {
  // The session's reasons for a stream cut off by the end of input, before
  // and after its head, say only that the connection ended.
  const base::error* f = session_.failure(id);
  if (f == nullptr) return false;
  return f->cause == (session_.head(id) != nullptr ? base::error_cause::unexpected_eof
                                                   : base::error_cause::closed_before_response);
}

void h2_channel::pump() {
  if (ended_) return;
  if (!flush()) return;
  char buf[k_h2_read_chunk];
  auto got = stream_->read_some(buf, sizeof buf);
  if (!got) {
    lose(std::move(got).error());
    return;
  }
  if (*got == 0) {
    ended_ = true;
    session_.connection_lost();
    return;
  }
  // A protocol failure ends the connection inside the session; its GOAWAY
  // is still sent.
  if (!session_.receive(std::string_view(buf, *got))) ended_ = true;
  (void)flush();
}

base::result<std::int32_t> h2_channel::submit(std::string_view authority, std::string_view path,
                                              std::string_view scheme, std::span<const h2::request_field> extra) {
  if (io_error_) return base::unanswered(*io_error_);
  auto id = session_.submit_get(authority, path, scheme, extra);
  if (!id) return base::unanswered(std::move(id).error());
  open_.insert(*id);
  if (auto sent = flush(); !sent) return base::unanswered(std::move(sent).error());
  return *id;
}

const base::error* h2_channel::failure_of(std::int32_t id) const noexcept {
  const base::error* f = session_.failure(id);
  if (f != nullptr && io_error_ && lost_by_io_.contains(id)) return &*io_error_;
  return f;
}

base::result<const h2::response_head*> h2_channel::wait_head(std::int32_t id) {
  // Each round either takes in input or ends the connection, which fails
  // every open stream; the loop ends with a head or a failure.
  for (;;) {
    if (const h2::response_head* h = session_.head(id)) return h;
    if (const base::error* f = failure_of(id)) {
      base::error why = *f;
      why.kind = failed_unanswered(id) ? base::error_kind::unanswered : base::error_kind::failure;
      return why;
    }
    if (ended_) {
      // The session keeps no record of `id`: nothing of an answer came.
      return base::unanswered(base::connection_closed_before_response());
    }
    pump();
  }
}

base::read_result h2_channel::read(std::int32_t id, char* buf, std::size_t cap) {
  for (;;) {
    base::read_result r = session_.read(id, buf, cap);
    if (r.st == base::read_result::status::failed) {
      if (const base::error* f = failure_of(id)) r.err = *f;
      return r;
    }
    if (r.n > 0 || r.st == base::read_result::status::eof) return r;
    if (ended_ && session_.failure(id) == nullptr) {
      return {0, base::read_result::status::failed, base::unexpected_eof()};
    }
    pump();
  }
}

void h2_channel::close(std::int32_t id) noexcept {
  session_.close_stream(id);
  open_.erase(id);
  lost_by_io_.erase(id);
  try {
    (void)flush();
  } catch (const std::bad_alloc&) {
    // Called from body closes and destructors, which cannot pass it on: the
    // connection is given up, and the next allocation that fails on the
    // fetch path ends the run.
    ended_ = true;
  }
}

bool h2_channel::failed_unanswered(std::int32_t id) const noexcept {
  if (session_.unprocessed(id)) return true;
  return ended_ && session_.head(id) == nullptr && session_.interim_count(id) == 0;
}

bool h2_channel::usable_when_idle() {
  for (int i = 0; i < k_max_idle_refresh_reads && !ended_ && stream_->idle_unusable(); ++i) pump();
  return reusable();
}

bool h2_channel::reusable() const noexcept { return !ended_ && session_.can_take_new_stream(); }

}  // namespace http::detail
