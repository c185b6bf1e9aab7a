#include "http/proxy/forward.h"

#include <gtest/gtest.h>

namespace http::proxy {
namespace {

proxy_address proxy(std::string_view value) {
  std::optional<proxy_address> p = read_proxy_value(value);
  EXPECT_TRUE(p) << value;
  return p ? *p : proxy_address{};
}

TEST(ForwardRequestOf, TargetIsAbsoluteFormOfSchemeHostAndTarget) {
  const forward_request r = forward_request_of(proxy("p.test:3128"), "http", "example.com:8080", "/a%20b?q=1&r");
  EXPECT_EQ(r.target, "http://example.com:8080/a%20b?q=1&r");
  EXPECT_EQ(r.extra_lines, "");
  EXPECT_EQ(forward_request_of(proxy("p.test:3128"), "http", "[2001:db8::1]", "/").target, "http://[2001:db8::1]/");
}

TEST(ForwardRequestOf, ProxyCredentialsGoInProxyAuthorization) {
  // The example of the Basic scheme's definition (RFC 7617).
  const forward_request r =
      forward_request_of(proxy("http://Aladdin:open%20sesame@p.test:3128"), "http", "example.com", "/");
  EXPECT_EQ(r.target, "http://example.com/");
  EXPECT_EQ(r.extra_lines, "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n");
}

TEST(ProxyAuthorizationOf, UserAndPasswordDecodedAndPadded) {
  struct credentials_case {
    std::string_view value;
    std::string_view expected;
  };
  const credentials_case cases[] = {
      {"http://p.test", ""},
      // No password: "user:" with an empty one; every padding length.
      {"http://a@p.test", "Basic YTo="},
      {"http://ab@p.test", "Basic YWI6"},
      {"http://abc@p.test", "Basic YWJjOg=="},
      {"http://abc:@p.test", "Basic YWJjOg=="},
      {"http://%40:%3A@p.test", "Basic QDo6"},  // "@::" once decoded
      {"https://u:p@p.test", "Basic dTpw"},
  };
  for (const credentials_case& c : cases) {
    EXPECT_EQ(proxy_authorization_of(proxy(c.value)), c.expected) << c.value;
  }
}

}  // namespace
}  // namespace http::proxy
