#include "http/proxy/failure.h"

namespace http::proxy {

base::error proxyconnect_error(base::error reason) {
  return base::error("proxyconnect tcp: " + std::move(reason.message));
}

}  // namespace http::proxy
