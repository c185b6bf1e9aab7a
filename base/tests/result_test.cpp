#include "base/result.h"

#include <memory>

#include "base/stream_errors.h"

#include <gtest/gtest.h>

namespace {

TEST(Result, HoldsValueOrError) {
  base::result<int> good = 7;
  // ASSERT ends the test here on failure, so the dereference below never runs on a result without
  // a value.
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);

  base::result<int> bad = base::error("parse \"x\": boom");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "parse \"x\": boom");
}

TEST(Result, MovesOnlyTypes) {
  base::result<std::unique_ptr<int>> r = std::make_unique<int>(3);
  ASSERT_TRUE(r);
  // A unique_ptr cannot be copied, so the value has to be taken from an rvalue result.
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
  // The explicit length 3 keeps the bytes after the NUL; built from the literal alone, the string
  // would stop at "a".
  std::string text("a\0\xff", 3);
  // Braces are needed: with parentheses this line would declare a function named e.
  base::error e{std::string_view(text)};
  EXPECT_EQ(e.message.size(), 3u);
  EXPECT_EQ(e.message, text);
}

TEST(ErrorKind, DefaultsToFailureWhateverTheTextType) {
  const std::string text = "dial tcp 127.0.0.1:1: connection refused";
  for (const base::error& e : {base::error(text), base::error(std::string_view(text)), base::error(text.c_str()),
                               base::error()}) {
    EXPECT_EQ(e.kind, base::error_kind::failure) << e.message;
    EXPECT_FALSE(base::is_unanswered(e)) << e.message;
  }
  base::result<int> r = base::error(text);
  EXPECT_EQ(r.error().kind, base::error_kind::failure);
  base::result<void> v = base::error(text);
  EXPECT_EQ(v.error().kind, base::error_kind::failure);
}

TEST(ErrorKind, UnansweredKeepsTextAndSurvivesResults) {
  const base::error e = base::unanswered(base::error("connection closed before response"));
  EXPECT_EQ(e.message, "connection closed before response");
  EXPECT_TRUE(base::is_unanswered(e));
  EXPECT_EQ(e, base::error("connection closed before response", base::error_kind::unanswered));

  // e is const, so this copies it and leaves it intact for the void result below.
  base::result<int> r = e;
  EXPECT_TRUE(base::is_unanswered(r.error()));
  EXPECT_TRUE(base::is_unanswered(std::move(r).error()));
  base::result<void> v = e;
  EXPECT_TRUE(base::is_unanswered(v.error()));
  base::error moved = std::move(v).error();
  EXPECT_TRUE(base::is_unanswered(moved));
  EXPECT_EQ(moved.message, "connection closed before response");
}

TEST(ErrorKind, EqualityWeighsTextAndKind) {
  struct row {
    base::error a, b;
    bool equal;
  };
  const row rows[] = {
      {base::error("x"), base::error("x"), true},
      {base::error("x"), base::error("y"), false},
      {base::unanswered(base::error("x")), base::unanswered(base::error("x")), true},
      {base::unanswered(base::error("x")), base::error("x"), false},
      {base::unanswered(base::error("x")), base::unanswered(base::error("y")), false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(r.a == r.b, r.equal) << r.a.message << " / " << r.b.message;
    // Swapping the operands catches a comparison that weighs the kind of only one side.
    EXPECT_EQ(r.b == r.a, r.equal) << r.a.message << " / " << r.b.message;
  }
}

TEST(ErrorCause, EachFailureCallersActOnCarriesItsCauseAndItsText) {
  struct row {
    base::error e;
    const char* text;
    base::error_cause cause;
  };
  const row rows[] = {
      {base::error("x"), "x", base::error_cause::other},
      {base::connection_closed_before_response(), "connection closed before response",
       base::error_cause::closed_before_response},
      {base::unexpected_eof(), "unexpected EOF", base::error_cause::unexpected_eof},
      {base::timed_out("read tcp 127.0.0.1:80"), "read tcp 127.0.0.1:80: timed out", base::error_cause::timed_out},
  };
  for (const row& r : rows) {
    EXPECT_EQ(r.e.message, r.text);
    EXPECT_EQ(r.e.cause, r.cause) << r.text;
    EXPECT_EQ(r.e.kind, base::error_kind::failure) << r.text;
    // Marking it unanswered keeps what happened; the cause counts in equality.
    const base::error marked = base::unanswered(r.e);
    EXPECT_EQ(marked.cause, r.cause) << r.text;
    EXPECT_EQ(marked.message, r.text);
    EXPECT_EQ(r.e == base::error(r.text), r.cause == base::error_cause::other) << r.text;
  }
}

}  // namespace
