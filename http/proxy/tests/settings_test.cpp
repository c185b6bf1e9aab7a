#include "http/proxy/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace http::proxy {
namespace {

// An environment of our own: unset names are absent, "" is set but empty.
getenv_fn environment(std::map<std::string, std::string, std::less<>> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

std::string host_port(const std::optional<proxy_address>& p) {
  return p ? p->hostname + ":" + p->port : "none";
}

struct environment_case {
  std::string_view name;
  std::vector<std::pair<std::string, std::string>> vars;
  std::string_view http;   // host:port of the http proxy, or "none"
  std::string_view https;  // host:port of the https proxy, or "none"
  std::string_view direct_host;   // a host the no-proxy list matches; "" for none
  std::string_view proxied_host;  // a host the no-proxy list does not match
  bool cgi = false;
};

void PrintTo(const environment_case& c, std::ostream* os) { *os << c.name; }

class ProxyEnvironments : public testing::TestWithParam<environment_case> {};

TEST_P(ProxyEnvironments, ReadIntoEverySetting) {
  const environment_case& c = GetParam();
  const proxy_settings s =
      read_proxy_settings(environment({c.vars.begin(), c.vars.end()}));
  EXPECT_EQ(host_port(s.http_proxy), c.http);
  EXPECT_EQ(host_port(s.https_proxy), c.https);
  if (!c.direct_host.empty()) {
    EXPECT_TRUE(s.no_proxy.matches(c.direct_host, "80")) << c.direct_host;
  }
  EXPECT_FALSE(s.no_proxy.matches(c.proxied_host, "80")) << c.proxied_host;
  EXPECT_EQ(s.cgi, c.cgi);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, ProxyEnvironments,
    testing::Values(
        environment_case{"UpperCaseNameWinsOverLowerCase",
                         {{"HTTP_PROXY", "upper-http:1"},
                          {"http_proxy", "lower-http:2"},
                          {"HTTPS_PROXY", "upper-https:3"},
                          {"https_proxy", "lower-https:4"},
                          {"NO_PROXY", "upper.test"},
                          {"no_proxy", "lower.test"}},
                         "upper-http:1",
                         "upper-https:3",
                         "upper.test",
                         "lower.test"},
        environment_case{"LowerCaseNameAloneIsUsed",
                         {{"http_proxy", "lower-http:2"}, {"https_proxy", "lower-https:4"}, {"no_proxy", "lower.test"}},
                         "lower-http:2",
                         "lower-https:4",
                         "lower.test",
                         "other.test"},
        environment_case{"EmptyUpperCaseValueFallsThroughToLowerCase",
                         {{"HTTP_PROXY", ""},
                          {"http_proxy", "lower-http:2"},
                          {"HTTPS_PROXY", ""},
                          {"https_proxy", "lower-https:4"},
                          {"NO_PROXY", ""},
                          {"no_proxy", "lower.test"}},
                         "lower-http:2",
                         "lower-https:4",
                         "lower.test",
                         "other.test"},
        // Each scheme has its own variables.
        environment_case{"OnlyHttpProxySet", {{"HTTP_PROXY", "p:1"}}, "p:1", "none", "", "example.com"},
        environment_case{"OnlyHttpsProxySet", {{"HTTPS_PROXY", "p:1"}}, "none", "p:1", "", "example.com"},
        environment_case{"NothingSetMeansNoProxyAndNoCgi", {}, "none", "none", "", "example.com"},
        // The CGI flag is REQUEST_METHOD set and non-empty; only the
        // upper-case name counts.
        environment_case{"RequestMethodSetIsCgi", {{"REQUEST_METHOD", "GET"}}, "none", "none", "",
                         "example.com", true},
        environment_case{"EmptyRequestMethodIsNoCgi", {{"REQUEST_METHOD", ""}}, "none", "none", "",
                         "example.com", false},
        environment_case{"LowerCaseRequestMethodIsNoCgi", {{"request_method", "GET"}}, "none", "none", "",
                         "example.com", false},
        environment_case{"UnreadableValueLeavesThatProxyUnset",
                         {{"HTTP_PROXY", "%zz"}, {"https_proxy", "p:1"}},
                         "none",
                         "p:1",
                         "",
                         "example.com"}),
    [](const testing::TestParamInfo<environment_case>& info) { return std::string(info.param.name); });

struct value_case {
  std::string_view value;
  std::optional<proxy_scheme> scheme;  // none: ignored
  std::string_view hostname;
  std::string_view port;
};

void PrintTo(const value_case& c, std::ostream* os) { *os << '"' << c.value << '"'; }

class ProxyValues : public testing::TestWithParam<value_case> {};

TEST_P(ProxyValues, ReadAsAnAddressOrIgnored) {
  const value_case& c = GetParam();
  const std::optional<proxy_address> p = read_proxy_value(c.value);
  ASSERT_EQ(p.has_value(), c.scheme.has_value());
  if (!p) return;
  EXPECT_EQ(p->scheme, *c.scheme);
  EXPECT_EQ(p->hostname, c.hostname);
  EXPECT_EQ(p->port, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    ProxySettingValues, ProxyValues,
    testing::Values(
        // Our three schemes, each with its default port.
        value_case{"http://proxy.test", proxy_scheme::http, "proxy.test", "80"},
        value_case{"https://proxy.test", proxy_scheme::https, "proxy.test", "443"},
        value_case{"socks5://proxy.test", proxy_scheme::socks5, "proxy.test", "1080"},
        value_case{"http://proxy.test:3128/", proxy_scheme::http, "proxy.test", "3128"},
        value_case{"HTTPS://proxy.test:8443", proxy_scheme::https, "proxy.test", "8443"},
        value_case{"socks5://[2001:db8::1]:9050", proxy_scheme::socks5, "2001:db8::1", "9050"},
        value_case{"http://proxy.test:", proxy_scheme::http, "proxy.test", "80"},
        // Another scheme: read as host and port of an http proxy.
        value_case{"proxy.test:3128", proxy_scheme::http, "proxy.test", "3128"},
        value_case{"localhost:3128", proxy_scheme::http, "localhost", "3128"},
        // The re-read is literal: "http://socks4://..." names the host "socks4".
        value_case{"socks4://proxy.test:1080", proxy_scheme::http, "socks4", "80"},
        // No address at all, then an address with "http://" in front.
        value_case{"10.0.0.1:3128", proxy_scheme::http, "10.0.0.1", "3128"},
        value_case{"proxy.test", proxy_scheme::http, "proxy.test", "80"},
        // The host in its ASCII form, ready to resolve.
        value_case{"http://bücher.de:3128", proxy_scheme::http, "xn--bcher-kva.de", "3128"},
        // Unreadable either way, or naming no host: ignored.
        value_case{"", std::nullopt, "", ""}, value_case{"%zz", std::nullopt, "", ""},
        value_case{"proxy.test:port", std::nullopt, "", ""}, value_case{"http://", std::nullopt, "", ""},
        value_case{"socks5:///path", std::nullopt, "", ""}, value_case{"/just/a/path", std::nullopt, "", ""}));

TEST(ReadProxyValue, KeepsUserInformationForAuthentication) {
  const std::optional<proxy_address> p = read_proxy_value("http://al%40ice:s%3Acret@proxy.test:3128");
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->user);
  EXPECT_EQ(p->user->username, "al@ice");
  EXPECT_EQ(p->user->password, "s:cret");

  const std::optional<proxy_address> bare = read_proxy_value("proxy.test:3128");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->user);
}

TEST(ReadProxyValue, KeyTellsCredentialsAndSchemesApart) {
  const std::string a = read_proxy_value("http://a:1@p.test:3128")->key;
  const std::string b = read_proxy_value("http://b:1@p.test:3128")->key;
  const std::string c = read_proxy_value("https://a:1@p.test:3128")->key;
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a, read_proxy_value("http://a:1@p.test:3128")->key);
}

}  // namespace
}  // namespace http::proxy
