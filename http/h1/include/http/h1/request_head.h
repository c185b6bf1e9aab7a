#pragma once
/// \file
/// The bytes of an HTTP/1.1 GET request head (no I/O).

#include <string>
#include <string_view>

namespace http::h1 {

/// The product token sent as User-Agent over HTTP/1.1, by GET requests and
/// by the CONNECT to a proxy alike.
inline constexpr std::string_view k_user_agent = "crawler/1.1";

/// What varies between requests; every view must stay valid for the call.
struct request_fields {
  std::string_view target;         ///< request target: escaped path ("/" when empty) and "?query"
  std::string_view host;           ///< "Host" value: host, plus ":port" only when the address names one
  std::string_view authorization;  ///< full "Authorization" value, or empty for none
  std::string_view referer;        ///< "Referer" value, or empty for none
  /// Whole header lines, each ended by CR LF, written after Accept-Encoding
  /// (a forward proxy's "Proxy-Authorization"); empty for none.
  std::string_view extra_lines;
};

/// Writes the request head: request line, Host, User-Agent, the request's own
/// fields in ascending order of name (Authorization, Referer), then
/// Accept-Encoding: gzip, `extra_lines` and the empty line; every line ends in CR LF.
/// Allocates the result only.
[[nodiscard]] std::string request_head(const request_fields& fields);

}  // namespace http::h1
