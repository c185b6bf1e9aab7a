#pragma once
/// \file
/// The bytes of HTTP/1.1 answers and what tests read from request heads.

#include <string>
#include <string_view>

namespace testsupport {

/// An HTTP/1.1 answer framed by Content-Length; `fields` are extra lines,
/// each ending in CR LF.
std::string reply(int code, std::string_view reason, std::string_view body, std::string_view fields = {});

/// The request target of a request head ("GET /x HTTP/1.1..." gives "/x").
std::string target_of(std::string_view head);

/// gzip-compresses `data` (for bodies sent with Content-Encoding gzip).
std::string gzip(std::string_view data);

}  // namespace testsupport
