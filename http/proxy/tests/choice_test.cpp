#include "http/proxy/choice.h"

#include <gtest/gtest.h>

#include <string>

namespace http::proxy {
namespace {

proxy_settings settings(std::string_view http, std::string_view https, std::string_view no_proxy = "",
                        bool cgi = false) {
  proxy_settings s;
  s.http_proxy = read_proxy_value(http);
  s.https_proxy = read_proxy_value(https);
  s.no_proxy = no_proxy_list::parse(no_proxy);
  s.cgi = cgi;
  return s;
}

// "direct", or the route and the proxy's host:port, or the error text.
std::string route_of(const proxy_settings& s, std::string_view address) {
  base::result<url::url> u = url::split(address);
  if (!u) return "bad test address";
  base::result<proxy_choice> c = proxy_for(s, *u);
  if (!c) return "error: " + c.error().message;
  switch (c->route) {
    case route::direct:
      return c->proxy == nullptr ? "direct" : "direct with a proxy?";
    case route::forward:
      return "forward " + c->proxy->hostname + ":" + c->proxy->port;
    case route::tunnel:
      return "tunnel " + c->proxy->hostname + ":" + c->proxy->port;
    case route::socks5:
      return "socks5 " + c->proxy->hostname + ":" + c->proxy->port;
  }
  return "?";
}

TEST(ProxyFor, EachSchemeUsesItsOwnProxy) {
  const proxy_settings s = settings("http-proxy:1", "https://https-proxy:2");
  EXPECT_EQ(route_of(s, "http://example.com/"), "forward http-proxy:1");
  EXPECT_EQ(route_of(s, "https://example.com/"), "tunnel https-proxy:2");
  EXPECT_EQ(route_of(settings("", "p:1"), "http://example.com/"), "direct");
  EXPECT_EQ(route_of(settings("p:1", ""), "https://example.com/"), "direct");
}

TEST(ProxyFor, Socks5ProxyServesBothSchemesAlike) {
  const proxy_settings s = settings("socks5://s:1080", "socks5://s:1081");
  EXPECT_EQ(route_of(s, "http://example.com/"), "socks5 s:1080");
  EXPECT_EQ(route_of(s, "https://example.com/"), "socks5 s:1081");
}

TEST(ProxyFor, ProxyPointsIntoTheSettings) {
  const proxy_settings s = settings("p:1", "");
  const base::result<proxy_choice> c = proxy_for(s, *url::split("http://example.com/"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->proxy, &*s.http_proxy);
}

TEST(ProxyFor, LocalhostAndLoopbackAreNeverProxied) {
  const proxy_settings s = settings("p:1", "p:2", "");
  for (std::string_view address :
       {"http://localhost/", "https://localhost:8443/", "http://127.0.0.1/", "https://127.200.0.9:1/",
        "http://[::1]:8080/", "https://[::ffff:127.0.0.1]/"}) {
    EXPECT_EQ(route_of(s, address), "direct") << address;
  }
  // Exactly "localhost"; names around it go through the proxy.
  EXPECT_EQ(route_of(s, "https://localhost.example.com/"), "tunnel p:2");
  EXPECT_EQ(route_of(s, "https://mylocalhost/"), "tunnel p:2");
  EXPECT_EQ(route_of(s, "https://128.0.0.1/"), "tunnel p:2");
  EXPECT_EQ(route_of(s, "https://[::2]/"), "tunnel p:2");
}

TEST(ProxyFor, NoProxyListGetsTheAsciiLowerCaseHostAndDefaultPort) {
  const proxy_settings s = settings("p:1", "p:2", "bücher.de:443, example.com:80, .lower.test");
  EXPECT_EQ(route_of(s, "https://shop.bücher.de/"), "direct");
  EXPECT_EQ(route_of(s, "https://SHOP.BÜCHER.DE/"), "direct");
  EXPECT_EQ(route_of(s, "http://bücher.de/"), "forward p:1");
  EXPECT_EQ(route_of(s, "http://example.com/"), "direct");
  EXPECT_EQ(route_of(s, "http://example.com:80/"), "direct");
  EXPECT_EQ(route_of(s, "https://example.com/"), "tunnel p:2");
  EXPECT_EQ(route_of(s, "http://example.com:8080/"), "forward p:1");
  EXPECT_EQ(route_of(s, "http://WWW.Lower.TEST/"), "direct");
}

TEST(ProxyFor, StarSendsEveryAddressDirect) {
  const proxy_settings s = settings("p:1", "p:2", "*");
  EXPECT_EQ(route_of(s, "http://example.com/"), "direct");
  EXPECT_EQ(route_of(s, "https://203.0.113.1:8443/"), "direct");
}

TEST(ProxyFor, CgiRefusesTheHttpProxyForHttpAddressesOnly) {
  const proxy_settings s = settings("p:1", "p:2", "direct.test", /*cgi=*/true);
  EXPECT_EQ(route_of(s, "http://example.com/"),
            "error: refusing to use HTTP_PROXY value in CGI environment; see https://httpoxy.org");
  EXPECT_EQ(route_of(s, "https://example.com/"), "tunnel p:2");
  // The refusal comes before the bypass rules.
  EXPECT_EQ(route_of(s, "http://direct.test/"),
            "error: refusing to use HTTP_PROXY value in CGI environment; see https://httpoxy.org");
  EXPECT_EQ(route_of(s, "http://localhost/"),
            "error: refusing to use HTTP_PROXY value in CGI environment; see https://httpoxy.org");
  EXPECT_EQ(route_of(s, "https://localhost/"), "direct");
  EXPECT_EQ(route_of(settings("", "p:2", "", true), "http://example.com/"), "direct");
  EXPECT_EQ(route_of(settings("p:1", "p:2", "", false), "http://example.com/"), "forward p:1");
}

}  // namespace
}  // namespace http::proxy
