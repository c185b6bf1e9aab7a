#include "base/result.h"

#include <memory>

#include <gtest/gtest.h>

namespace {

TEST(Result, HoldsValueOrError) {
  base::result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);

  base::result<int> bad = base::error("parse \"x\": boom");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "parse \"x\": boom");
}

TEST(Result, MovesOnlyTypes) {
  base::result<std::unique_ptr<int>> r = std::make_unique<int>(3);
  ASSERT_TRUE(r);
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 3);
}

TEST(Result, VoidResult) {
  base::result<void> fine;
  EXPECT_TRUE(fine.ok());
  base::result<void> failed = base::error("invalid argument");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "invalid argument");
}

TEST(Result, ErrorKeepsNulAndInvalidBytes) {
  std::string text("a\0\xff", 3);
  base::error e{std::string_view(text)};
  EXPECT_EQ(e.message.size(), 3u);
  EXPECT_EQ(e.message, text);
}

}  // namespace
