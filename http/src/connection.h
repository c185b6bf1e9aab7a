#pragma once
/// \file
/// An open connection to one destination, as the pool keeps it.

#include <memory>
#include <string>

#include "net/stream.h"

namespace http::detail {

struct connection {
  std::unique_ptr<net::stream> stream;
  std::string destination;  ///< pool key (scheme, host, port)
  bool reused = false;      ///< it carried an earlier request
};

}  // namespace http::detail
