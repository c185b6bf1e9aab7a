#pragma once
// Client options whose environment is a fixed table instead of the
// process's own: for tests of the proxy settings.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "http/client.h"

namespace http_test {

/// Options that read `env` (a missing name reads as unset).
inline http::client_options with_env(std::map<std::string, std::string> env) {
  http::client_options o;
  o.getenv = [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  return o;
}

}  // namespace http_test
