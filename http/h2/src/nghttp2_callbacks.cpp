#include "nghttp2_callbacks.h"

#include <new>
#include <string_view>

#include "session_core.h"

namespace http::h2::detail {
namespace {

session_core& core(void* user_data) noexcept { return *static_cast<session_core*>(user_data); }

std::string_view view(const std::uint8_t* p, std::size_t n) noexcept {
  return {reinterpret_cast<const char*>(p), n};
}

// Exceptions must not unwind through nghttp2's C frames; the only one our
// handlers can raise is allocation failure. It stops nghttp2 here and is
// thrown again once nghttp2 has returned (see session_core::check).
template <class F>
int guarded(void* ud, F&& f) noexcept {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    core(ud).note_out_of_memory();
    return NGHTTP2_ERR_CALLBACK_FAILURE;
  }
}

int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* ud) {
  // Only HEADERS on our own streams matter. nghttp2 never hands us a
  // PUSH_PROMISE: push is off in our SETTINGS, so it refuses the promised
  // stream (RST_STREAM CANCEL) before they are acknowledged and treats the
  // frame as a connection error after.
  if (frame->hd.type != NGHTTP2_HEADERS) return 0;
  return guarded(ud, [&] { return core(ud).on_begin_headers(frame->hd.stream_id); });
}

int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
              const std::uint8_t* value, std::size_t valuelen, std::uint8_t /*flags*/, void* ud) {
  if (frame->hd.type != NGHTTP2_HEADERS) return 0;
  return guarded(
      ud, [&] { return core(ud).on_header(frame->hd.stream_id, view(name, namelen), view(value, valuelen)); });
}

int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* ud) {
  return guarded(ud, [&] {
    session_core& c = core(ud);
    const bool end_stream = (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
    switch (frame->hd.type) {
      case NGHTTP2_HEADERS: return c.on_headers_end(frame->hd.stream_id, end_stream);
      case NGHTTP2_DATA: return end_stream ? c.on_end_stream(frame->hd.stream_id) : 0;
      case NGHTTP2_RST_STREAM: return c.on_rst_stream(frame->hd.stream_id, frame->rst_stream.error_code);
      case NGHTTP2_GOAWAY: return c.on_goaway(frame->goaway.last_stream_id, frame->goaway.error_code);
      default: return 0;
    }
  });
}

int on_data_chunk_recv(nghttp2_session*, std::uint8_t /*flags*/, std::int32_t stream_id, const std::uint8_t* data,
                       std::size_t len, void* ud) {
  return guarded(ud, [&] { return core(ud).on_data(stream_id, data, len); });
}

int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t error_code, void* ud) {
  return guarded(ud, [&] { return core(ud).on_stream_close(stream_id, error_code); });
}

int on_invalid_frame_recv(nghttp2_session*, const nghttp2_frame* frame, int lib_error_code, void* ud) {
  return guarded(ud, [&] { return core(ud).on_invalid_frame(frame->hd.stream_id, frame->hd.type, lib_error_code); });
}

int on_frame_send(nghttp2_session*, const nghttp2_frame* frame, void* ud) {
  if (frame->hd.type != NGHTTP2_GOAWAY) return 0;
  return guarded(ud, [&] { return core(ud).on_goaway_sent(frame->goaway.error_code); });
}

int on_frame_not_send(nghttp2_session*, const nghttp2_frame* frame, int lib_error_code, void* ud) {
  if (frame->hd.type != NGHTTP2_HEADERS) return 0;
  return guarded(ud, [&] { return core(ud).on_not_sent(frame->hd.stream_id, lib_error_code); });
}

}  // namespace

callbacks_ptr make_client_callbacks() noexcept {
  nghttp2_session_callbacks* raw = nullptr;
  if (nghttp2_session_callbacks_new(&raw) != 0) return nullptr;
  callbacks_ptr cbs(raw);
  nghttp2_session_callbacks_set_on_begin_headers_callback(raw, on_begin_headers);
  nghttp2_session_callbacks_set_on_header_callback(raw, on_header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(raw, on_frame_recv);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(raw, on_data_chunk_recv);
  nghttp2_session_callbacks_set_on_stream_close_callback(raw, on_stream_close);
  nghttp2_session_callbacks_set_on_invalid_frame_recv_callback(raw, on_invalid_frame_recv);
  nghttp2_session_callbacks_set_on_frame_send_callback(raw, on_frame_send);
  nghttp2_session_callbacks_set_on_frame_not_send_callback(raw, on_frame_not_send);
  return cbs;
}

}  // namespace http::h2::detail
