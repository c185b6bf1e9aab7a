#pragma once
/// \file
/// nghttp2's codes in our words. Every text that names an nghttp2 library code
/// or an HTTP/2 error code comes from here.

#include <cstdint>
#include <string>
#include <string_view>

namespace http::h2::detail {

/// The RFC 9113 name of an HTTP/2 error code ("PROTOCOL_ERROR"), or
/// "error code 0x.." for one the RFC does not define.
std::string error_code_name(std::uint32_t code);

/// The RFC 9113 name of a frame type ("PUSH_PROMISE"), or "frame type 0x..".
std::string frame_type_name(std::uint8_t type);

/// A short lower-case description of an nghttp2 library error (a negative
/// `NGHTTP2_ERR_*` value), e.g. "server push is disabled".
std::string_view library_error_text(int lib_error) noexcept;

/// True for library errors after which the session may only be destroyed.
bool is_fatal(int lib_error) noexcept;

}  // namespace http::h2::detail
