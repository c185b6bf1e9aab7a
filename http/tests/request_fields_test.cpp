#include "src/request_fields.h"

#include <gtest/gtest.h>

#include "url/url.h"

namespace {

http::detail::hop_target target(std::string_view address) {
  auto u = url::split(address);
  EXPECT_TRUE(u.ok()) << address;
  auto t = http::detail::target_of(*u);
  EXPECT_TRUE(t.ok()) << address;
  return *t;
}

TEST(RequestFields, HostFieldCarriesOnlyAWrittenPort) {
  struct row {
    const char* address;
    const char* host_field;
    const char* hostname;
    const char* port;
  };
  const row rows[] = {
      {"http://example.com/", "example.com", "example.com", "80"},
      {"https://example.com/", "example.com", "example.com", "443"},
      {"http://example.com:80/", "example.com:80", "example.com", "80"},
      {"http://example.com:/", "example.com", "example.com", "80"},  // ":" without digits names no port
      {"https://[::1]:8443/", "[::1]:8443", "::1", "8443"},
      {"https://[::1]/", "[::1]", "::1", "443"},
      {"http://[fe80::1%25eth0]:8080/", "[fe80::1]:8080", "fe80::1%eth0", "8080"},  // zone kept for the dial only
      {"http://B\xc3\xbc" "cher.example:81/", "xn--bcher-kva.example:81", "xn--bcher-kva.example", "81"},
      {"http://a\xe2\x80\x8d\xe2\x80\x8d" ".example/", "a\xe2\x80\x8d\xe2\x80\x8d" ".example",
       "a\xe2\x80\x8d\xe2\x80\x8d" ".example", "80"},  // ZWJ outside a joining context: conversion fails, host kept
  };
  for (const row& r : rows) {
    auto t = target(r.address);
    EXPECT_EQ(t.host_field, r.host_field) << r.address;
    EXPECT_EQ(t.destination.host(), r.hostname) << r.address;
    EXPECT_EQ(t.destination.port(), r.port) << r.address;
  }
}

TEST(RequestFields, DestinationSeparatesSchemeHostAndPort) {
  auto key = [](std::string_view address) { return target(address).destination.key(); };
  EXPECT_NE(key("http://a.example/"), key("https://a.example/"));
  EXPECT_NE(key("http://a.example/"), key("http://a.example:81/"));
  EXPECT_EQ(key("http://a.example/x"), key("http://a.example:80/y"));
  EXPECT_EQ(key("http://u:p@a.example/x"), key("http://a.example/"));
}

TEST(RequestFields, AuthorizationFromDecodedUserInformation) {
  auto auth = [](std::string_view address) { return http::detail::authorization_of(*url::split(address)); };
  EXPECT_EQ(auth("http://example.com/"), "");
  EXPECT_EQ(auth("http://a%20b:c%3Ad@example.com/"), "Basic YSBiOmM6ZA==");  // "a b:c:d"
  EXPECT_EQ(auth("http://user:@example.com/"), "Basic dXNlcjo=");          // "user:"
  EXPECT_EQ(auth("http://@example.com/"), "Basic Og==");                   // ":" for empty user information
}

}  // namespace
