#include "base/ascii.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using namespace std::string_view_literals;

// The tokenizer and the URL writer rely on these folding at compile time.
static_assert(base::to_lower('Q') == 'q');
static_assert(base::equals_ignoring_case("DocType", "doctype"));

TEST(AsciiCase, ToLowerFoldsExactlyTheTwentySixCapitals) {
  constexpr std::string_view upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr std::string_view lower = "abcdefghijklmnopqrstuvwxyz";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const std::size_t at = upper.find(c);
    const char expected = at == std::string_view::npos ? c : lower[at];
    EXPECT_EQ(base::to_lower(c), expected) << "byte " << b;
  }
}

TEST(AsciiCase, LoweredKeepsEveryOtherByteAndTheLength) {
  struct row {
    std::string_view in, out;
  };
  const row rows[] = {
      {"", ""},
      {"Content-Type: TEXT/HTML; charset=UTF-8", "content-type: text/html; charset=utf-8"},
      {"@[\\]^_`{|}~", "@[\\]^_`{|}~"},              // neighbours of the letters
      {"\xC3\x89" "COLE", "\xC3\x89" "cole"},         // UTF-8 capital E acute untouched
      {"\xC9\xDF\xC0\xFF", "\xC9\xDF\xC0\xFF"},       // Latin-1 capitals are not ASCII
      {"A\0B"sv, "a\0b"sv},                            // an inner NUL is a byte like any other
  };
  for (const row& r : rows) EXPECT_EQ(base::lowered(r.in), std::string(r.out)) << r.in;
}

TEST(AsciiCase, EqualsIgnoringCase) {
  struct row {
    std::string_view a, b;
    bool equal;
  };
  const row rows[] = {
      {"", "", true},
      {"Content-Length", "content-length", true},
      {"content-length", "CONTENT-LENGTH", true},  // either side may carry the capitals
      {"GzIp", "gZiP", true},
      {"gzip", "gzip ", false},  // lengths differ
      {"gzip ", "gzip", false},
      {"", "a", false},
      {"chunked", "chunkee", false},
      // Bytes one 0x20 apart that are not a letter pair.
      {"[", "{", false},
      {"@", "`", false},
      {"^", "~", false},
      {"\0"sv, " ", false},
      {"\xC9", "\xE9", false},          // Latin-1 E acute, both cases
      {"\xDF", "\xFF", false},
      {"\xC3\x89", "\xC3\xA9", false},  // the same pair in UTF-8
      {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89", true},
  };
  for (const row& r : rows) {
    EXPECT_EQ(base::equals_ignoring_case(r.a, r.b), r.equal) << '"' << r.a << "\" vs \"" << r.b << '"';
  }
}

TEST(AsciiCase, StartsWithIgnoringCase) {
  struct row {
    std::string_view text, prefix;
    bool starts;
  };
  const row rows[] = {
      {"-//W3C//DTD HTML 4.01 Transitional//EN", "-//w3c//dtd html 4.01 transitional//", true},
      {"-//w3c//dtd html 4.01 transitional//en", "-//W3C//DTD HTML 4.01 TRANSITIONAL//", true},
      {"anything", "", true},
      {"", "", true},
      {"DOCTY", "doctype", false},  // prefix longer than the text
      {"DOCTYPE", "doctype", true},
      {"[CDATA[x", "[cdata[", true},
      {"{CDATA[x", "[cdata[", false},
      {"\xC9tude", "\xE9t", false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(base::starts_with_ignoring_case(r.text, r.prefix), r.starts) << r.text << " / " << r.prefix;
  }
}

}  // namespace
