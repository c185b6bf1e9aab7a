#pragma once
/// \file
/// The ASCII form of a host name, used for resolution, "Host" and TLS.

#include <string>
#include <string_view>

namespace http::detail {

/// `host` unchanged when it is all ASCII; otherwise its IDNA ASCII form by
/// the UTS #46 lookup rules (non-transitional), or `host` unchanged when the
/// conversion fails. Takes the host without port or brackets.
[[nodiscard]] std::string host_ascii(std::string_view host);

}  // namespace http::detail
