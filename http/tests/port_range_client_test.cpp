// Ports that do not fit in 16 bits: the address keeps them as written, but
// the fetch fails before anything is sent, whatever the route. A resolver
// takes such a number modulo 65536, so each server here listens on the port
// the wrapped number would reach, and must never see a connection.

#include <gtest/gtest.h>

#include <string>

#include "http/client.h"
#include "http/tests/support/client_env.h"
#include "tests/support/server/replies.h"
#include "tests/support/server/test_server.h"
#include "http/tests/support/read_all.h"

namespace {

using testsupport::reply;
using testsupport::server_connection;
using testsupport::test_server;

/// A server that answers "reached" to every request.
test_server::handler answer_reached() {
  return test_server::answering([](const std::string&, int, int) { return reply(200, "OK", "reached"); });
}

/// The failure text of a fetch of `address`, or "ok <body>".
std::string fetch(http::client& c, const std::string& address) {
  auto r = c.get(address);
  if (!r) return r.error().message;
  return "ok " + http_test::read_all(*r->body);
}

TEST(PortRange, PortPastTheRangeFailsBeforeAnyConnection) {
  test_server srv(answer_reached());
  const unsigned p = srv.port();
  // Each port as written in the address.
  const std::string wrapped = std::to_string(p + 65536);
  const std::string ports[] = {
      wrapped,                        // wraps to the server's port
      std::to_string(p + 65536 * 3),  // so does this
      "65536",                        // wraps to port 0
      "99999999999999999999",         // twenty digits: a service name to the resolver
      "18446744073709551616",         // 2^64: past any integer the resolver holds
      "0" + wrapped,                  // a leading zero does not make it fit
  };
  for (const std::string& port : ports) {
    SCOPED_TRACE(port);
    http::client c;
    for (const char* scheme : {"http", "https"}) {
      const std::string address = std::string(scheme) + "://127.0.0.1:" + port + "/page";
      EXPECT_EQ(fetch(c, address),
                std::string("Get \"").append(address).append("\": dial tcp: address ").append(port).append(": invalid port"));
    }
  }
  EXPECT_EQ(srv.connections(), 0);
}

TEST(PortRange, PortsInTheRangeStillReachTheirServer) {
  test_server srv(answer_reached());
  const std::string p = std::to_string(srv.port());
  http::client c;
  // Leading zeros name the same port, however many; "Host" keeps them.
  const std::string forms[] = {p, std::string("0") + p, std::string(20, '0') + p};
  for (const std::string& written : forms) {
    SCOPED_TRACE(written);
    EXPECT_EQ(fetch(c, "http://127.0.0.1:" + written + "/"), "ok reached");
  }
  const auto heads = srv.requests();
  ASSERT_EQ(heads.size(), 3u);
  EXPECT_NE(heads[2].find("\r\nHost: 127.0.0.1:" + std::string(20, '0') + p + "\r\n"), std::string::npos) << heads[2];
}

TEST(PortRange, ProxyIsNeverAskedForAPortPastTheRange) {
  // The proxy would carry the port on to somewhere else (an absolute-form
  // target, a CONNECT line, or a SOCKS request that holds 16 bits), so the
  // fetch fails before the proxy is reached.
  test_server proxy([](server_connection& c, int) { (void)c.read_some(); });
  const std::string proxy_at = "127.0.0.1:" + std::to_string(proxy.port());
  struct row {
    std::string name;
    std::string variable;
    std::string proxy_url;
    std::string address;
  };
  const row rows[] = {
      {"forward", "HTTP_PROXY", "http://" + proxy_at, "http://origin.test:92825/"},
      {"CONNECT", "HTTPS_PROXY", "http://" + proxy_at, "https://origin.test:92825/"},
      {"SOCKS5", "HTTP_PROXY", "socks5://" + proxy_at, "http://origin.test:92825/"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    http::client c(http_test::with_env({{r.variable, r.proxy_url}}));
    EXPECT_EQ(fetch(c, r.address), "Get \"" + r.address + "\": dial tcp: address 92825: invalid port");
  }
  // The proxy's own port is held to the same range: written 65536 higher,
  // it would reach this proxy all the same.
  const std::string wrapped = std::to_string(proxy.port() + 65536);
  for (const char* scheme : {"http", "socks5"}) {
    SCOPED_TRACE(scheme);
    http::client c(http_test::with_env({{"HTTP_PROXY", std::string(scheme) + "://127.0.0.1:" + wrapped}}));
    EXPECT_EQ(fetch(c, "http://origin.test/"),
              "Get \"http://origin.test/\": proxyconnect tcp: dial tcp: address " + wrapped + ": invalid port");
  }
  EXPECT_EQ(proxy.connections(), 0);
}

TEST(PortRange, RedirectToAPortPastTheRangeFailsThatHop) {
  // The Location names this very server's port plus 65536: a wrapped port
  // would come back here for a second request.
  test_server srv(answer_reached());
  const std::string next = "http://127.0.0.1:" + std::to_string(srv.port() + 65536u) + "/next";
  test_server redirecting(test_server::answering([&](const std::string&, int, int) {
    return reply(302, "Found", "", "Location: " + next + "\r\n");
  }));
  http::client c;
  EXPECT_EQ(fetch(c, redirecting.base() + "/"),
            "Get \"" + next + "\": dial tcp: address " + std::to_string(srv.port() + 65536u) + ": invalid port");
  EXPECT_EQ(redirecting.connections(), 1);
  EXPECT_EQ(srv.connections(), 0);
}

}  // namespace
