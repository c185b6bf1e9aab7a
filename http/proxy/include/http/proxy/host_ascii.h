#pragma once
/// \file
/// The ASCII form of host names: the one conversion the client applies to
/// a hop's host (for resolution, "Host" and the TLS server name) and the
/// proxy rules apply to proxy hosts and no-proxy entries, so that names
/// written alike convert alike.

#include <string>
#include <string_view>

namespace http::proxy {

/// `host` unchanged when it is all ASCII; otherwise its IDNA ASCII form by
/// the UTS #46 lookup rules, non-transitional and without the STD3 rules,
/// or `host` unchanged when the conversion fails (a NUL inside, an invalid
/// label). Takes the host without port or brackets. Allocates the result.
[[nodiscard]] std::string host_ascii(std::string_view host);

}  // namespace http::proxy
