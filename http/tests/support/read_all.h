#pragma once
// Reading a response body to its end in the client's tests.

#include <cstddef>
#include <string>

#include "http/client.h"

namespace http_test {

/// Reads `b` to its end in small pieces (bounded by call count). On a read
/// failure its text goes to `error` (which stays empty otherwise).
std::string read_all(http::body& b, std::string* error = nullptr, std::size_t piece = 100);

}  // namespace http_test
