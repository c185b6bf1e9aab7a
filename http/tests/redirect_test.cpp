#include "src/redirect.h"

#include <gtest/gtest.h>

namespace {

url::url parse(std::string_view text) {
  auto u = url::split(text);
  EXPECT_TRUE(u.ok()) << text;
  return *u;
}

TEST(RedirectRules, WhichStatusesRedirect) {
  for (int code = 100; code < 600; ++code) {
    const bool expected = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    EXPECT_EQ(http::detail::is_redirect(code), expected) << code;
  }
}

TEST(RedirectRules, RefererDropsUserInformationFragmentAndHttpsToHttp) {
  struct row {
    const char* current;
    const char* next;
    const char* referer;
  };
  const row rows[] = {
      {"http://a.example/x?y#z", "http://b.example/", "http://a.example/x?y"},
      {"http://a.example/r#", "http://a.example/", "http://a.example/r"},
      {"http://a.example/%23x#y#z", "http://b.example/", "http://a.example/%23x"},  // an escaped "#" is the path's
      {"http://u:p@a.example/x#@y", "http://b.example/", "http://a.example/x"},     // "@" in a fragment is no userinfo's end
      {"http://u:p@a.example#tok", "http://b.example/", "http://a.example"},
      {"http://u:p@a.example:81/x", "http://b.example/", "http://a.example:81/x"},
      {"http://u@a.example/", "https://b.example/", "http://a.example/"},
      {"http://a%40b:c%40d@a.example/@x", "http://b.example/", "http://a.example/@x"},  // escaped "@" stays in the userinfo
      {"https://a.example/", "https://b.example/", "https://a.example/"},
      {"https://a.example/", "http://a.example/", ""},  // https to http: none
      {"https://u:p@a.example/", "http://a.example/", ""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(http::detail::referer_for(parse(r.current), parse(r.next)), r.referer) << r.current;
  }
}

TEST(RedirectRules, DrainOnlyUnknownOrSmallLengths) {
  EXPECT_TRUE(http::detail::should_drain(-1));
  EXPECT_TRUE(http::detail::should_drain(0));
  EXPECT_TRUE(http::detail::should_drain(2048));
  EXPECT_FALSE(http::detail::should_drain(2049));
}

}  // namespace
