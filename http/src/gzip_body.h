#pragma once
/// \file
/// A body that inflates a gzip-encoded body as it is read.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "http/client.h"

namespace http::detail {

/// Decodes the gzip stream of `inner` (one member or several in a row, as
/// RFC 1952 allows). An empty inner body reads as an empty body.
/// Read failures: `gzip: invalid header`, `gzip: invalid checksum`,
/// `gzip: corrupt data`, `unexpected EOF` (the stream stops inside a
/// member), or the inner body's failure. Memory that zlib cannot have is
/// thrown as `std::bad_alloc`. `wire_length` is the length the answer
/// announced for the encoded body (-1: none), kept for `wire_of`.
[[nodiscard]] std::unique_ptr<http::body> make_gzip_body(std::unique_ptr<http::body> inner,
                                                         std::int64_t wire_length = -1);

/// A response body as it came off the wire, and the length its answer
/// announced for it (-1: none).
struct wire_body {
  http::body& body;
  std::int64_t length;
};

/// The wire form of `r`'s body: under a gzip decoder the encoded body and its
/// announced length, else the body itself and `r.content_length`. Reading
/// it takes bytes from under the decoder, which is then only to be closed.
[[nodiscard]] wire_body wire_of(http::response& r) noexcept;

}  // namespace http::detail
