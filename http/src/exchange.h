#pragma once
/// \file
/// One HTTP/1.1 request and the head of its answer on a connection.

#include <memory>
#include <string_view>

#include "base/response_limits.h"
#include "base/result.h"
#include "http/h1/response_parser.h"
#include "http/client.h"
#include "src/connection.h"
#include "src/pool.h"

namespace http::detail {

struct answer {
  h1::response_head head;
  std::unique_ptr<http::body> body;  ///< owns the connection from here; never null
};

/// Sends `request` on `conn` and reads the answer's head, passing over
/// interim answers (101 is final; more than `base::k_max_interim_responses`
/// others fail it). A failure before any byte of an answer arrived is of
/// kind `unanswered`: on a reused connection the server may have closed it
/// as we sent, so the request may be sent again on another one.
/// Reasons: the stream's own, `connection closed before response`,
/// `unexpected EOF`, `too many 1xx responses`, `response head too large`,
/// `malformed HTTP response: <what>`.
[[nodiscard]] base::result<answer> exchange(std::unique_ptr<connection> conn, std::string_view request,
                                            const std::shared_ptr<pool>& idle);

}  // namespace http::detail
