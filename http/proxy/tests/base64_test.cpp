#include "http/proxy/base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64, StandardAlphabetWithPadding) {
  struct row {
    std::string in;
    std::string out;
  };
  const row rows[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"user:", "dXNlcjo="},
      {std::string("\xff\xfe\x00:", 4), "//4AOg=="},  // high bits and NUL: "+" and "/" of the standard alphabet
      {"\xfb\xef", "++8="},
  };
  for (const row& r : rows) EXPECT_EQ(http::proxy::base64(r.in), r.out) << r.in;
}

}  // namespace
