#pragma once
/// \file
/// Internal bounds of the session, beside the public ones in session.h.

#include <cstddef>

#include "http/h2/session.h"

namespace http::h2::detail {

/// Smallest frame payload a server may use (the SETTINGS_MAX_FRAME_SIZE floor).
inline constexpr std::size_t k_min_frame_payload = 16'384;

/// CONTINUATION frames accepted after one HEADERS. An honest encoding of a
/// header list never takes more bytes than the list's counted size, so a list
/// at `k_max_header_list_bytes` in frames of the smallest size needs 640; twice
/// that leaves room for an over-limit list to reach our own size check (which
/// fails only the stream) before nghttp2's flood guard ends the connection.
inline constexpr std::size_t k_max_continuation_frames = 2 * (k_max_header_list_bytes / k_min_frame_payload);

/// Per-field overhead in a header list's size (RFC 9113, SETTINGS_MAX_HEADER_LIST_SIZE).
inline constexpr std::size_t k_header_field_overhead = 32;

}  // namespace http::h2::detail
