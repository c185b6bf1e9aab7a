#pragma once
/// \file
/// A header field of an HTTP answer, the one type that the HTTP/1.1 parser,
/// the HTTP/2 session and the client's response all hold, so a head is
/// handed up the layers as it is instead of being converted at each.

#include <string>

namespace base {

/// One field as received: the name as the server wrote it (lower case over
/// HTTP/2), the value without its surrounding white space.
struct header_field {
  std::string name;
  std::string value;
  friend bool operator==(const header_field&, const header_field&) = default;
};

}  // namespace base
