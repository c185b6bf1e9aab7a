// The quoted form used inside messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url/url.h"

namespace {

using namespace std::string_literals;

struct quote_case {
  std::string text;
  std::string quoted;
};

void expect_quotes(const std::vector<quote_case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(url::quote(c.text), c.quoted) << "input <" << c.text << ">";
}

TEST(Quote, Ascii) {
  expect_quotes({
      {"", R"("")"},
      {"abc XYZ 019 ~!@#$%^&*()_+-=[]{};':,./<>?`|", R"("abc XYZ 019 ~!@#$%^&*()_+-=[]{};':,./<>?`|")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"a\"b\\c", R"("a\"b\\c")"},
  });
}

TEST(Quote, ControlCharacters) {
  expect_quotes({
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"\0"s, R"("\x00")"},
      {"\x01\x1b\x1f", R"("\x01\x1b\x1f")"},
      {"\x7F", R"("\x7f")"},
      // C1 controls are characters, not bytes: \u form.
      {"\xC2\x80\xC2\x9F", R"("\u0080\u009f")"},
  });
}

TEST(Quote, PrintableAndNotPrintableCharacters) {
  expect_quotes({
      {"\xC3\xA9", "\"\xC3\xA9\""},                    // U+00E9 letter
      {"\xE2\x82\xAC", "\"\xE2\x82\xAC\""},            // U+20AC currency symbol
      {"\xCC\x81", "\"\xCC\x81\""},                    // U+0301 combining mark
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},            // U+FFFD is a symbol
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},    // U+1F600 emoji
      {"\xC2\xA0", R"("\u00a0")"},                     // no-break space
      {"\xC2\xAD", R"("\u00ad")"},                     // soft hyphen (format)
      {"\xE2\x80\xA8", R"("\u2028")"},                 // line separator
      {"\xE3\x80\x80", R"("\u3000")"},                 // ideographic space
      {"\xEF\xBB\xBF", R"("\ufeff")"},                 // byte order mark (format)
      {"\xEE\x80\x80", R"("\ue000")"},                 // private use
      {"\xEF\xBF\xBF", R"("\uffff")"},                 // noncharacter
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},         // language tag (format)
      {"\xF4\x8F\xBF\xBF", R"("\U0010ffff")"},         // highest code point, unassigned
      {"\xE0\xA1\xB0", R"("\u0870")"},                 // added after 13.0
  });
}

TEST(Quote, InvalidUtf8IsQuotedByteByByte) {
  expect_quotes({
      {"\xFF", R"("\xff")"},
      {"\x80", R"("\x80")"},
      {"\xC3", R"("\xc3")"},                     // truncated at the end
      {"\xC3" "a", R"("\xc3a")"},                // truncated by an ASCII byte
      {"\xE2\x82", R"("\xe2\x82")"},             // truncated three-byte form
      {"\xC0\xAF", R"("\xc0\xaf")"},             // overlong "/"
      {"\xC1\xBF", R"("\xc1\xbf")"},             // overlong
      {"\xE0\x80\xAF", R"("\xe0\x80\xaf")"},     // overlong three-byte form
      {"\xF0\x80\x80\xAF", R"("\xf0\x80\x80\xaf")"},
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},     // surrogate U+D800
      {"\xED\xBF\xBF", R"("\xed\xbf\xbf")"},     // surrogate U+DFFF
      {"\xF4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // above U+10FFFF
      {"\xF5\x80\x80\x80", R"("\xf5\x80\x80\x80")"},
      {"\xF8\x88\x80\x80\x80", R"("\xf8\x88\x80\x80\x80")"},
      // The bytes around an invalid one are read afresh.
      {"\xFF\xC3\xA9\xFF", "\"\\xff\xC3\xA9\\xff\""},
      {"\xE2\xC3\xA9", "\"\\xe2\xC3\xA9\""},
  });
}

TEST(Quote, BoundariesOfTheValidRanges) {
  expect_quotes({
      {"\xC2\xA1", "\"\xC2\xA1\""},              // U+00A1, first two-byte form printable
      {"\xE0\xA0\x80", "\"\xE0\xA0\x80\""},      // U+0800 Samaritan letter
      {"\xED\x9F\xBB", "\"\xED\x9F\xBB\""},      // U+D7FB, last before the surrogates
      {"\xEE\x80\x80", R"("\ue000")"},           // first after them
      {"\xF0\x90\x80\x80", "\"\xF0\x90\x80\x80\""},  // U+10000 Linear B
  });
}

TEST(Quote, NothingIsCut) {
  const std::string long_text(100000, 'x');
  EXPECT_EQ(url::quote(long_text), "\"" + long_text + "\"");
}

}  // namespace
