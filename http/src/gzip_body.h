#pragma once
/// \file
/// A body that inflates a gzip-encoded body as it is read.

#include <cstddef>
#include <memory>
#include <string>

#include "http/client.h"

namespace http::detail {

/// Decodes the gzip stream of `inner` (one member or several in a row, as
/// RFC 1952 allows). An empty inner body reads as an empty body.
/// Read failures: `gzip: invalid header`, `gzip: invalid checksum`,
/// `gzip: corrupt data`, `unexpected EOF` (the stream stops inside a
/// member), or the inner body's failure.
[[nodiscard]] std::unique_ptr<http::body> make_gzip_body(std::unique_ptr<http::body> inner);

}  // namespace http::detail
