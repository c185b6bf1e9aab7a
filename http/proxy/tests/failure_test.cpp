#include "http/proxy/failure.h"

#include <gtest/gtest.h>

namespace http::proxy {
namespace {

TEST(ProxyconnectError, PrefixesTheDialOrTlsReason) {
  EXPECT_EQ(proxyconnect_error(base::error("dial tcp 127.0.0.1:3128: connection refused")).message,
            "proxyconnect tcp: dial tcp 127.0.0.1:3128: connection refused");
  EXPECT_EQ(proxyconnect_error(base::error("tls: handshake timed out")).message,
            "proxyconnect tcp: tls: handshake timed out");
}

}  // namespace
}  // namespace http::proxy
