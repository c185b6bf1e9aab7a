#include "http/proxy/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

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

TEST(read_proxy_settings, upper_case_name_wins_over_lower_case) {
  const proxy_settings s = read_proxy_settings(environment({
      {"HTTP_PROXY", "upper-http:1"},
      {"http_proxy", "lower-http:2"},
      {"HTTPS_PROXY", "upper-https:3"},
      {"https_proxy", "lower-https:4"},
      {"NO_PROXY", "upper.test"},
      {"no_proxy", "lower.test"},
  }));
  EXPECT_EQ(host_port(s.http_proxy), "upper-http:1");
  EXPECT_EQ(host_port(s.https_proxy), "upper-https:3");
  EXPECT_TRUE(s.no_proxy.matches("upper.test", "80"));
  EXPECT_FALSE(s.no_proxy.matches("lower.test", "80"));
}

TEST(read_proxy_settings, lower_case_name_alone_is_used) {
  const proxy_settings s = read_proxy_settings(environment({
      {"http_proxy", "lower-http:2"},
      {"https_proxy", "lower-https:4"},
      {"no_proxy", "lower.test"},
  }));
  EXPECT_EQ(host_port(s.http_proxy), "lower-http:2");
  EXPECT_EQ(host_port(s.https_proxy), "lower-https:4");
  EXPECT_TRUE(s.no_proxy.matches("lower.test", "80"));
}

TEST(read_proxy_settings, empty_upper_case_value_falls_through_to_lower_case) {
  const proxy_settings s = read_proxy_settings(environment({
      {"HTTP_PROXY", ""},
      {"http_proxy", "lower-http:2"},
      {"HTTPS_PROXY", ""},
      {"https_proxy", "lower-https:4"},
      {"NO_PROXY", ""},
      {"no_proxy", "lower.test"},
  }));
  EXPECT_EQ(host_port(s.http_proxy), "lower-http:2");
  EXPECT_EQ(host_port(s.https_proxy), "lower-https:4");
  EXPECT_TRUE(s.no_proxy.matches("lower.test", "80"));
}

TEST(read_proxy_settings, each_scheme_has_its_own_variables) {
  const proxy_settings only_http = read_proxy_settings(environment({{"HTTP_PROXY", "p:1"}}));
  EXPECT_EQ(host_port(only_http.http_proxy), "p:1");
  EXPECT_FALSE(only_http.https_proxy);
  const proxy_settings only_https = read_proxy_settings(environment({{"HTTPS_PROXY", "p:1"}}));
  EXPECT_FALSE(only_https.http_proxy);
  EXPECT_EQ(host_port(only_https.https_proxy), "p:1");
}

TEST(read_proxy_settings, nothing_set_means_no_proxy_and_no_cgi) {
  const proxy_settings s = read_proxy_settings(environment({}));
  EXPECT_FALSE(s.http_proxy);
  EXPECT_FALSE(s.https_proxy);
  EXPECT_FALSE(s.no_proxy.matches("example.com", "80"));
  EXPECT_FALSE(s.cgi);
}

TEST(read_proxy_settings, cgi_flag_is_request_method_set_and_non_empty) {
  EXPECT_TRUE(read_proxy_settings(environment({{"REQUEST_METHOD", "GET"}})).cgi);
  EXPECT_FALSE(read_proxy_settings(environment({{"REQUEST_METHOD", ""}})).cgi);
  // Only the upper-case name is the CGI flag.
  EXPECT_FALSE(read_proxy_settings(environment({{"request_method", "GET"}})).cgi);
}

TEST(read_proxy_settings, unreadable_value_leaves_that_proxy_unset) {
  const proxy_settings s = read_proxy_settings(environment({{"HTTP_PROXY", "%zz"}, {"https_proxy", "p:1"}}));
  EXPECT_FALSE(s.http_proxy);
  EXPECT_EQ(host_port(s.https_proxy), "p:1");
}

struct value_case {
  std::string_view value;
  std::optional<proxy_scheme> scheme;  // none: ignored
  std::string_view hostname;
  std::string_view port;
};

void PrintTo(const value_case& c, std::ostream* os) { *os << '"' << c.value << '"'; }

class proxy_values : public testing::TestWithParam<value_case> {};

TEST_P(proxy_values, read_as_an_address_or_ignored) {
  const value_case& c = GetParam();
  const std::optional<proxy_address> p = read_proxy_value(c.value);
  ASSERT_EQ(p.has_value(), c.scheme.has_value());
  if (!p) return;
  EXPECT_EQ(p->scheme, *c.scheme);
  EXPECT_EQ(p->hostname, c.hostname);
  EXPECT_EQ(p->port, c.port);
}

INSTANTIATE_TEST_SUITE_P(
    values, proxy_values,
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

TEST(read_proxy_value, keeps_user_information_for_authentication) {
  const std::optional<proxy_address> p = read_proxy_value("http://al%40ice:s%3Acret@proxy.test:3128");
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->user);
  EXPECT_EQ(p->user->username, "al@ice");
  EXPECT_EQ(p->user->password, "s:cret");

  const std::optional<proxy_address> bare = read_proxy_value("proxy.test:3128");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->user);
}

TEST(read_proxy_value, key_tells_credentials_and_schemes_apart) {
  const std::string a = read_proxy_value("http://a:1@p.test:3128")->key;
  const std::string b = read_proxy_value("http://b:1@p.test:3128")->key;
  const std::string c = read_proxy_value("https://a:1@p.test:3128")->key;
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a, read_proxy_value("http://a:1@p.test:3128")->key);
}

}  // namespace
}  // namespace http::proxy
