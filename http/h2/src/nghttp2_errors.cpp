/*
 * Turns numeric HTTP/2 and nghttp2 codes into words for error messages, and tells fatal library
 * errors from the rest. The lookups are switches without a `default`, so a code with no case falls
 * out of the switch to a fallback text. The two name functions print the number in that text,
 * while the library lookup has one fixed phrase.
 */
#include "nghttp2_errors.h"

#include <nghttp2/nghttp2.h>

#include <cstdio>

namespace http::h2::detail {

// The code can come straight from the peer, so any 32-bit value must give a text: 0x8 gives
// "CANCEL", 0x2a gives "error code 0x2a".
std::string error_code_name(std::uint32_t code) {
  switch (code) {
    case NGHTTP2_NO_ERROR: return "NO_ERROR";
    case NGHTTP2_PROTOCOL_ERROR: return "PROTOCOL_ERROR";
    case NGHTTP2_INTERNAL_ERROR: return "INTERNAL_ERROR";
    case NGHTTP2_FLOW_CONTROL_ERROR: return "FLOW_CONTROL_ERROR";
    case NGHTTP2_SETTINGS_TIMEOUT: return "SETTINGS_TIMEOUT";
    case NGHTTP2_STREAM_CLOSED: return "STREAM_CLOSED";
    case NGHTTP2_FRAME_SIZE_ERROR: return "FRAME_SIZE_ERROR";
    case NGHTTP2_REFUSED_STREAM: return "REFUSED_STREAM";
    case NGHTTP2_CANCEL: return "CANCEL";
    case NGHTTP2_COMPRESSION_ERROR: return "COMPRESSION_ERROR";
    case NGHTTP2_CONNECT_ERROR: return "CONNECT_ERROR";
    case NGHTTP2_ENHANCE_YOUR_CALM: return "ENHANCE_YOUR_CALM";
    case NGHTTP2_INADEQUATE_SECURITY: return "INADEQUATE_SECURITY";
    case NGHTTP2_HTTP_1_1_REQUIRED: return "HTTP_1_1_REQUIRED";
  }
  // The longest text is 13 characters of prefix, 8 hex digits and the terminator, 22 bytes in all,
  // so it is never cut.
  char text[32];
  std::snprintf(text, sizeof text, "error code 0x%x", static_cast<unsigned>(code));
  return text;
}

// Works like `error_code_name` on an 8-bit value: 0x5 gives "PUSH_PROMISE", 0x20 gives "frame type
// 0x20".
std::string frame_type_name(std::uint8_t type) {
  switch (type) {
    case NGHTTP2_DATA: return "DATA";
    case NGHTTP2_HEADERS: return "HEADERS";
    case NGHTTP2_PRIORITY: return "PRIORITY";
    case NGHTTP2_RST_STREAM: return "RST_STREAM";
    case NGHTTP2_SETTINGS: return "SETTINGS";
    case NGHTTP2_PUSH_PROMISE: return "PUSH_PROMISE";
    case NGHTTP2_PING: return "PING";
    case NGHTTP2_GOAWAY: return "GOAWAY";
    case NGHTTP2_WINDOW_UPDATE: return "WINDOW_UPDATE";
    case NGHTTP2_CONTINUATION: return "CONTINUATION";
  }
  char text[32];
  std::snprintf(text, sizeof text, "frame type 0x%x", static_cast<unsigned>(type));
  return text;
}

// Each result views a string literal, so it stays valid for the whole run and nothing is
// allocated; a new case must return a literal too.
std::string_view library_error_text(int lib_error) noexcept {
  switch (lib_error) {
    case NGHTTP2_ERR_NOMEM: return "out of memory";
    // Also the code that follows when a callback of ours runs out of memory, but
    // `session_core::check` throws before it would look up this text.
    case NGHTTP2_ERR_CALLBACK_FAILURE: return "session failed";
    case NGHTTP2_ERR_FLOODED: return "server flooded the connection with frames";
    case NGHTTP2_ERR_TOO_MANY_CONTINUATIONS: return "too many CONTINUATION frames";
    case NGHTTP2_ERR_TOO_MANY_SETTINGS: return "too many settings";
    case NGHTTP2_ERR_PROTO: return "protocol violation";
    case NGHTTP2_ERR_INVALID_FRAME: return "invalid frame";
    case NGHTTP2_ERR_FRAME_SIZE_ERROR: return "invalid frame size";
    case NGHTTP2_ERR_HEADER_COMP: return "header compression error";
    case NGHTTP2_ERR_FLOW_CONTROL: return "flow control violation";
    case NGHTTP2_ERR_STREAM_CLOSED: return "frame on a closed stream";
    case NGHTTP2_ERR_INVALID_STREAM_ID: return "invalid stream id";
    case NGHTTP2_ERR_INVALID_STREAM_STATE: return "frame not allowed in the stream state";
    case NGHTTP2_ERR_INVALID_HEADER_BLOCK: return "invalid header block";
    case NGHTTP2_ERR_PUSH_DISABLED: return "server push is disabled";
    case NGHTTP2_ERR_HTTP_HEADER: return "invalid header field";
    case NGHTTP2_ERR_HTTP_MESSAGING: return "invalid message framing";
    case NGHTTP2_ERR_SETTINGS_EXPECTED: return "server did not start with SETTINGS";
    case NGHTTP2_ERR_STREAM_ID_NOT_AVAILABLE: return "no stream ids left";
    case NGHTTP2_ERR_START_STREAM_NOT_ALLOWED: return "new streams not allowed";
    case NGHTTP2_ERR_SESSION_CLOSING: return "session is closing";
    case NGHTTP2_ERR_REFUSED_STREAM: return "stream refused";
    case NGHTTP2_ERR_INTERNAL: return "internal error";
    case NGHTTP2_ERR_CANCEL: return "stream cancelled";
    case NGHTTP2_ERR_EOF: return "connection closed";
  }
  return "library error";
}

// `session_core::check` relies on this to choose between ending the connection and leaving the
// error to its caller.
bool is_fatal(int lib_error) noexcept { return nghttp2_is_fatal(lib_error) != 0; }

}  // namespace http::h2::detail
