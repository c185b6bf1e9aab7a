#pragma once
// Clients whose pooled idle connections expire sooner than the crawler's
// 90 s, so that tests see expiry without waiting for it.

#include <chrono>
#include <memory>

#include "http/client.h"

namespace http::detail {

struct client_access {
  static std::unique_ptr<http::client> with_idle_lifetime(http::client_options options,
                                                          std::chrono::milliseconds lifetime) {
    return std::unique_ptr<http::client>(new http::client(std::move(options), lifetime));
  }
};

}  // namespace http::detail
