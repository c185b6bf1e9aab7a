#pragma once
/// \file
/// The header block of a GET, as nghttp2 takes it.

#include <nghttp2/nghttp2.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/h2/session.h"

namespace http::h2::detail {

/// `fields` point into the strings given to `build_request_block` and into
/// `lowered_names`; the block must not outlive those.
struct request_block {
  std::vector<std::string> lowered_names;
  std::vector<nghttp2_nv> fields;
};

/// ":authority", ":method" GET, ":path", ":scheme", then `extra` (names
/// lower-cased, "authorization" never indexed), "accept-encoding: gzip",
/// "user-agent" with the product token. Allocates.
request_block build_request_block(std::string_view authority, std::string_view path, std::string_view scheme,
                                  std::span<const request_field> extra);

}  // namespace http::h2::detail
