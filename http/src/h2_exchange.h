#pragma once
/// \file
/// One GET as an HTTP/2 stream, and the head of its answer.

#include <memory>
#include <string_view>

#include "base/result.h"
#include "http/client.h"
#include "src/connection.h"
#include "src/pool.h"

namespace http::detail {

/// What a hop's request carries besides its address.
struct h2_request {
  std::string_view authority;      ///< the "Host" value
  std::string_view path;           ///< the request target
  std::string_view scheme;
  std::string_view authorization;  ///< empty for none
  std::string_view referer;        ///< empty for none
};

/// Sends `request` as a new stream on the HTTP/2 connection `conn` and waits
/// for its final head. The response's `proto` is "HTTP/2.0", `status` the
/// code and its standard phrase when it has one, `header` the fields as
/// received (lower-case names), `content_length` from "content-length";
/// `request_url` is left for the caller. The body owns the connection, which
/// goes back to `idle` once the stream is over. A failure is of kind
/// `unanswered` when the server did not act on the request (it may be sent
/// again on another connection). Reasons: those of `h2_channel`.
[[nodiscard]] base::result<http::response> h2_exchange(std::unique_ptr<connection> conn, const h2_request& request,
                                                       const std::shared_ptr<pool>& idle);

/// The standard reason phrase of `code`, or empty for a code without one.
[[nodiscard]] std::string_view reason_phrase(int code) noexcept;

}  // namespace http::detail
