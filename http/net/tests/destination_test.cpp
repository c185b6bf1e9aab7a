// How a host and port are written, and what tells destinations apart.

#include "http/net/destination.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Destination, TextBracketsIpv6AndKeepsTheZoneWhileAPeerIsToldNone) {
  struct row {
    const char* host;
    const char* text;       // messages: as dialed
    const char* authority;  // a CONNECT target: what the peer is told
  };
  const row rows[] = {
      {"example.com", "example.com:80", "example.com:80"},
      {"127.0.0.1", "127.0.0.1:80", "127.0.0.1:80"},
      {"::1", "[::1]:80", "[::1]:80"},
      {"fe80::1%eth0", "[fe80::1%eth0]:80", "[fe80::1]:80"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(http::net::host_port_text(r.host, "80"), r.text) << r.host;
    EXPECT_EQ(http::net::destination("http", r.host, "80").text(), r.text) << r.host;
    std::string authority;
    http::net::append_authority_host(authority, r.host, http::net::needs_brackets(r.host));
    EXPECT_EQ(authority + ":80", r.authority) << r.host;
  }
  // An address may bracket a host that holds no ':'; the caller's choice stands.
  std::string bracketed;
  http::net::append_authority_host(bracketed, "localhost", true);
  EXPECT_EQ(bracketed, "[localhost]");
}

TEST(Destination, KeySeparatesSchemeHostPortAndProxy) {
  auto key = [](const char* scheme, const char* host, const char* port, const char* proxy) {
    http::net::destination d(scheme, host, port);
    if (proxy != nullptr) d.reach_through(proxy);
    return d.key();
  };
  const std::string direct = key("http", "a.example", "80", nullptr);
  EXPECT_EQ(direct, key("http", "a.example", "80", nullptr));
  EXPECT_NE(direct, key("https", "a.example", "80", nullptr));
  EXPECT_NE(direct, key("http", "b.example", "80", nullptr));
  EXPECT_NE(direct, key("http", "a.example", "81", nullptr));
  EXPECT_NE(direct, key("http", "a.example", "80", "http://proxy:3128"));
  EXPECT_NE(key("http", "a.example", "80", "http://proxy:3128"), key("http", "a.example", "80", "http://other:3128"));
  // An IPv6 host's last group is no port: "::1" port 80 is not ":" port "1:80".
  EXPECT_NE(key("http", "::1", "80", nullptr), key("http", ":", "1:80", nullptr));
}

}  // namespace
