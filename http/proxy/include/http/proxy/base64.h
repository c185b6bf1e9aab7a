#pragma once
/// \file
/// Standard Base64 with padding (RFC 4648 section 4), for Basic credentials:
/// the one encoder of "Authorization" and "Proxy-Authorization".

#include <string>
#include <string_view>

namespace http::proxy {

/// The encoding of `bytes` (any bytes). Allocates the result.
[[nodiscard]] std::string base64(std::string_view bytes);

}  // namespace http::proxy
