#pragma once
/// \file
/// An open connection to one destination, as the pool keeps it: a byte
/// stream speaking HTTP/1.1, or an HTTP/2 channel (which owns its stream).

#include <memory>
#include <string>

#include "http/net/stream.h"

namespace http::detail {

class h2_channel;

struct connection {
  connection();
  ~connection();
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;

  std::unique_ptr<net::stream> stream;  ///< HTTP/1.1; null when `h2` is set
  std::unique_ptr<h2_channel> h2;       ///< set when the server selected HTTP/2
  std::string destination;              ///< pool key (scheme, host, port, proxy)
  bool reused = false;                  ///< it carried an earlier request

  /// True when an idle connection cannot carry a new request: HTTP/1.1
  /// that shows input or an end; HTTP/2 that, once what it received is
  /// taken in, is ending or has no stream left.
  [[nodiscard]] bool idle_unusable();
};

}  // namespace http::detail
