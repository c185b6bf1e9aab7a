#pragma once
/// \file
/// Standard Base64 with padding (RFC 4648 section 4), for Basic credentials.

#include <string>
#include <string_view>

namespace http::proxy::detail {

[[nodiscard]] std::string base64(std::string_view bytes);

}  // namespace http::proxy::detail
