#pragma once
// One nginx (plain HTTP/1.1, TLS with h2, TLS with http/1.1 only) and the
// test CA for every test of a process, the CA trusted alone. A test fails,
// with the reason, when a peer cannot start or is not installed.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http/client.h"
#include "tests/peers/support/peers.h"

namespace http_test {

class PeerTest : public ::testing::Test {
 public:
  void SetUp() override;

  /// The shared nginx; valid after SetUp succeeded.
  static peers::nginx_peer& nginx();
  static const peers::test_ca& ca();
  /// The folder of this process's peers (removed at exit).
  static const std::string& dir();

  static std::string http_base() { return "http://127.0.0.1:" + std::to_string(nginx().http_port()); }
  static std::string h2_base(std::string_view host = "127.0.0.1") {
    return "https://" + std::string(host) + ":" + std::to_string(nginx().h2_port());
  }
  static std::string h1_tls_base(std::string_view host = "127.0.0.1") {
    return "https://" + std::string(host) + ":" + std::to_string(nginx().h1_tls_port());
  }
};

/// Fetches `address` and reads its body to the end; the body text, or
/// "FETCH FAILED: <message>" / "READ FAILED: <message>".
std::string fetch_text(http::client& c, const std::string& address, http::response* out = nullptr);

/// The value of the first field `name` (exact letter case), or "(none)".
std::string field(const http::response& r, std::string_view name);

}  // namespace http_test
