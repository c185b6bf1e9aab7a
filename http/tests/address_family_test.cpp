// Names with IPv6 addresses only, and with addresses of both families, each
// against a server that listens on one family only. The names come from a
// hosts file of the test's own, bind-mounted over /etc/hosts inside a child
// process that has a mount namespace of its own: the machine's file is never
// touched.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "http/client.h"
#include "http/tests/support/hosts_file.h"
#include "tests/support/server/replies.h"
#include "tests/support/server/test_server.h"
#include "http/tests/support/read_all.h"

namespace {

using testsupport::reply;
using testsupport::test_server;
using http_test::with_hosts_file;

constexpr const char* k_hosts =
    "127.0.0.1 localhost\n"
    "::1 v6only.test\n"
    "127.0.0.1 dual.test\n"
    "::1 dual.test\n";

/// Fetches `address` and says how it went: "ok <body> | <request head>" or
/// the failure's message.
std::string fetch(const std::string& address, const test_server& srv) {
  http::client c;
  auto r = c.get(address);
  if (!r) return r.error().message;
  std::string body = http_test::read_all(*r->body);
  auto heads = srv.requests();
  return "ok " + body + " | " + (heads.empty() ? std::string("(no request)") : heads.back());
}

test_server::handler answer(const std::string& text) {
  return test_server::answering([text](const std::string&, int, int) { return reply(200, "OK", text); });
}

TEST(AddressFamilies, HostsFileIsOnlySeenInsideTheChild) {
  // The machine keeps its own /etc/hosts; the child sees the test's.
  std::ifstream before("/etc/hosts");
  std::string machine((std::istreambuf_iterator<char>(before)), std::istreambuf_iterator<char>());
  std::string seen = with_hosts_file(k_hosts, [] {
    std::ifstream in("/etc/hosts");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  });
  EXPECT_EQ(seen, k_hosts);
  std::ifstream after("/etc/hosts");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), std::istreambuf_iterator<char>()), machine);
}

TEST(AddressFamilies, Ipv6OnlyNameReachesAServerOnIpv6) {
  std::string got = with_hosts_file(k_hosts, [] {
    test_server srv(answer("six"), nullptr, /*ipv6=*/true);
    return fetch("http://v6only.test:" + std::to_string(srv.port()) + "/", srv);
  });
  EXPECT_EQ(got.substr(0, got.find("\r\n")), "ok six | GET / HTTP/1.1");
  EXPECT_NE(got.find("\r\nHost: v6only.test:"), std::string::npos) << got;
}

TEST(AddressFamilies, Ipv6OnlyNameNeverTriesIpv4) {
  // The port is served on IPv4 only: the name has no IPv4 address to try.
  std::string got = with_hosts_file(k_hosts, [] {
    test_server srv(answer("four"));
    const std::string port = std::to_string(srv.port());
    std::string r = fetch("http://v6only.test:" + port + "/", srv);
    return r == "Get \"http://v6only.test:" + port + "/\": dial tcp [::1]:" + port + ": connection refused"
               ? std::string("refused on ::1")
               : r;
  });
  EXPECT_EQ(got, "refused on ::1");
}

TEST(AddressFamilies, DualStackNameFallsBackToTheFamilyThatListens) {
  // The resolver lists ::1 first; with the server on IPv4 only that attempt
  // is refused and IPv4 is tried at once. With the server on IPv6 only the
  // first attempt wins.
  for (bool server_on_ipv6 : {false, true}) {
    std::string got = with_hosts_file(k_hosts, [server_on_ipv6] {
      test_server srv(answer(server_on_ipv6 ? "six" : "four"), nullptr, server_on_ipv6);
      return fetch("http://dual.test:" + std::to_string(srv.port()) + "/", srv);
    });
    EXPECT_EQ(got.substr(0, got.find("\r\n")), server_on_ipv6 ? "ok six | GET / HTTP/1.1" : "ok four | GET / HTTP/1.1")
        << got;
  }
}

TEST(AddressFamilies, DualStackNameWithNobodyListeningGivesTheFirstFamilysReason) {
  std::string got = with_hosts_file(k_hosts, [] {
    int port = 0;
    { test_server gone(answer("")); port = gone.port(); }
    http::client c;
    auto r = c.get("http://dual.test:" + std::to_string(port) + "/");
    if (r) return std::string("unexpectedly fetched");
    const std::string p = std::to_string(port);
    return r.error().message == "Get \"http://dual.test:" + p + "/\": dial tcp [::1]:" + p + ": connection refused"
               ? std::string("refused, IPv6 reason")
               : r.error().message;
  });
  EXPECT_EQ(got, "refused, IPv6 reason");
}

}  // namespace
