#pragma once
/// \file
/// One HTTP/1.1 request and the head of its answer on a connection.

#include <memory>
#include <string_view>

#include "base/result.h"
#include "http/h1/response_parser.h"
#include "http/client.h"
#include "src/connection.h"
#include "src/pool.h"

namespace http::detail {

/// More interim (1xx) answers than this to one request fail it: a server
/// that keeps sending them would otherwise hold the fetch forever.
inline constexpr int k_max_interim_responses = 5;

struct answer {
  h1::response_head head;
  std::unique_ptr<http::body> body;  ///< owns the connection from here; never null
};

/// Sends `request` on `conn` and reads the answer's head, passing over
/// interim answers (101 is final). `answer_started` tells, on failure,
/// whether any byte of an answer had arrived (a request that failed before
/// that on a reused connection may be sent again).
/// Reasons: the stream's own, `connection closed before response`,
/// `unexpected EOF`, `too many 1xx responses`, `response head too large`,
/// `malformed HTTP response: <what>`.
[[nodiscard]] base::result<answer> exchange(std::unique_ptr<connection> conn, std::string_view request,
                                            const std::shared_ptr<pool>& idle, bool& answer_started);

}  // namespace http::detail
