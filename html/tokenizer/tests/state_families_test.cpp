// The families of states that share one implementation: the text of raw-text
// elements (RCDATA, RAWTEXT, script data and its escapes) with their end
// tags, the quoted and unquoted attribute values, and the two DOCTYPE
// identifiers. Each table runs every member of a family through the steps
// where the members differ, so that a member that takes another's detail
// (its quote, its return state, its identifier) shows in the token stream.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "html/tokenizer.h"
#include "text_store.h"

namespace {

using namespace std::string_view_literals;

// The whole token stream as one line: `"text"`, `<a b="c">`, `</a>`,
// `<!--c-->`, `<!DOCTYPE name public="p" system="s" quirks>`.
std::string stream(std::string_view input, html::tokenizer_state start, std::string_view last_start_tag) {
  html::testing::text_store texts;
  html::tokenizer t(input, texts);
  t.switch_to(start);
  if (!last_start_tag.empty()) t.set_last_start_tag(last_start_tag);
  std::string out;
  for (html::token k = t.next(); k.type != html::token_type::end_of_file; k = t.next()) {
    if (!out.empty()) out += ' ';
    switch (k.type) {
      case html::token_type::character:
        out += '"';
        out += k.data;
        out += '"';
        break;
      case html::token_type::start_tag:
      case html::token_type::end_tag:
        out += k.type == html::token_type::start_tag ? "<" : "</";
        out += k.name;
        for (const html::token_attribute& a : k.attributes) {
          out += ' ';
          out += a.name;
          out += "=\"";
          out += a.value;
          out += '"';
        }
        out += k.self_closing ? "/>" : ">";
        break;
      case html::token_type::comment:
        out += "<!--";
        out += k.data;
        out += "-->";
        break;
      case html::token_type::doctype:
        out += "<!DOCTYPE";
        if (k.has_name) (out += ' ') += k.name;
        if (k.has_public_id) ((out += " public=\"") += k.public_id) += '"';
        if (k.has_system_id) ((out += " system=\"") += k.system_id) += '"';
        if (k.force_quirks) out += " quirks";
        out += '>';
        break;
      case html::token_type::end_of_file:
        break;
    }
  }
  return out;
}

struct row {
  html::tokenizer_state start;
  std::string_view last_start_tag;
  std::string_view input;
  std::string_view tokens;
};

void check(const row& r) {
  EXPECT_EQ(stream(r.input, r.start, r.last_start_tag), r.tokens) << "input: " << r.input;
}

TEST(TokenizerRawText, EachKindKeepsItsOwnRules) {
  using enum html::tokenizer_state;
  const row rows[] = {
      // References are decoded in RCDATA only.
      {rcdata, "title", "a&lt;&#x41;&amp&zz;</title>b", "\"a<A&&zz;\" </title> \"b\""},
      {rawtext, "style", "a&lt;&#x41;</style>b", "\"a&lt;&#x41;\" </style> \"b\""},
      {script_data, "script", "a&lt;</script>", "\"a&lt;\" </script>"},
      // Only the element's own end tag ends it, in any case; the rest is text.
      {rcdata, "title", "</tit</titlex></TITLE>", "\"</tit</titlex>\" </title>"},
      {rawtext, "xmp", "<</xm </xmp/>", "\"<</xm \" </xmp/>"},
      {script_data, "script", "</scrip></script a=b>", "\"</scrip>\" </script a=\"b\">"},
      {rcdata, "", "</title>", "\"</title>\""},
      {rawtext, "style", "</style", "\"</style\""},
      // NUL becomes U+FFFD in every kind.
      {rcdata, "title", "\0</title>"sv, "\"\xEF\xBF\xBD\" </title>"},
      {rawtext, "style", "\0</style>"sv, "\"\xEF\xBF\xBD\" </style>"},
      {script_data, "script", "\0</script>"sv, "\"\xEF\xBF\xBD\" </script>"},
      // "<!" means nothing outside script data.
      {rawtext, "style", "<!--</style>-->", "\"<!--\" </style> \"-->\""},
  };
  for (const row& r : rows) check(r);
}

TEST(TokenizerRawText, ScriptEscapesAndDoubleEscapes) {
  using enum html::tokenizer_state;
  const row rows[] = {
      // Escaped: the end tag still ends the script.
      {script_data, "script", "<!--</script>", "\"<!--\" </script>"},
      {script_data, "script", "<!-- - -- -></script>", "\"<!-- - -- ->\" </script>"},
      {script_data, "script", "<!-->x</script>", "\"<!-->x\" </script>"},
      {script_data, "script", "<!--</scriptx></script>", "\"<!--</scriptx>\" </script>"},
      // An end tag that does not end the script leaves the escape as it was.
      {script_data, "script", "<!--</b>--><!--<script></script>--></script>",
       "\"<!--</b>--><!--<script></script>-->\" </script>"},
      // Double escaped: "<script" inside the comment hides the end tag ...
      {script_data, "script", "<!--<script>x<y</script>z--></script>", "\"<!--<script>x<y</script>z-->\" </script>"},
      {script_data, "script", "<!--<SCRIPT>a</SCRIPT>b</script>", "\"<!--<SCRIPT>a</SCRIPT>b\" </script>"},
      {script_data, "script", "<!--<script>--<</script>--></script>", "\"<!--<script>--<</script>-->\" </script>"},
      {script_data, "script", "<!--<script>-<</script>-></script>", "\"<!--<script>-<</script>->\" </script>"},
      // ... but only the word "script" itself.
      {script_data, "script", "<!--<scriptx></script>", "\"<!--<scriptx>\" </script>"},
      {script_data, "script", "<!--<script>a</scripty></script>", "\"<!--<script>a</scripty></script>\""},
      // NUL in both escapes, after a dash and after two.
      {script_data, "script", "<!--\0-\0--\0</script>"sv,
       "\"<!--\xEF\xBF\xBD-\xEF\xBF\xBD--\xEF\xBF\xBD\" </script>"},
      {script_data, "script", "<!--<script>\0-\0--\0</script>--></script>"sv,
       "\"<!--<script>\xEF\xBF\xBD-\xEF\xBF\xBD--\xEF\xBF\xBD</script>-->\" </script>"},
      // "-->" leaves either escape for plain script data, where "<!--" starts again.
      {script_data, "script", "<!--<script>--><!--</script>", "\"<!--<script>--><!--\" </script>"},
  };
  for (const row& r : rows) check(r);
}

TEST(TokenizerAttributeValue, QuotedAndUnquotedValues) {
  using enum html::tokenizer_state;
  const row rows[] = {
      // Each quoted value ends at its own quote only.
      {data, "", "<a b='x\"y' c=\"x'y\" d=x'y\">", "<a b=\"x\"y\" c=\"x'y\" d=\"x'y\"\">"},
      {data, "", "<a b='' c=\"\">", "<a b=\"\" c=\"\">"},
      // The same reference rule in all three.
      {data, "", "<a b='&amp;' c=\"&amp;\" d=&amp;>", "<a b=\"&\" c=\"&\" d=\"&\">"},
      {data, "", "<a b='&not=' c=\"&not=\" d=&not=>", "<a b=\"&not=\" c=\"&not=\" d=\"&not=\">"},
      {data, "", "<a b='x\r\ny' c=\"x\ry\">", "<a b=\"x\ny\" c=\"x\ny\">"},
      // A value that the end of the input cuts off takes its tag with it.
      {data, "", "t<a b='x", "\"t\""},
      {data, "", "t<a b=\"x", "\"t\""},
  };
  for (const row& r : rows) check(r);
}

TEST(TokenizerDoctype, PublicAndSystemIdentifiers) {
  using enum html::tokenizer_state;
  const row rows[] = {
      {data, "", "<!DOCTYPE html PUBLIC \"a'b\" 'c\"d'>", "<!DOCTYPE html public=\"a'b\" system=\"c\"d\">"},
      {data, "", "<!doctype html public  'p'   \"s\"  >", "<!DOCTYPE html public=\"p\" system=\"s\">"},
      {data, "", "<!DOCTYPE html PUBLIC\"p\"'s'>", "<!DOCTYPE html public=\"p\" system=\"s\">"},
      {data, "", "<!DOCTYPE html SYSTEM 's'>", "<!DOCTYPE html system=\"s\">"},
      {data, "", "<!DOCTYPE html system\"s\">", "<!DOCTYPE html system=\"s\">"},
      {data, "", "<!DOCTYPE html PUBLIC \"p\">", "<!DOCTYPE html public=\"p\">"},
      {data, "", "<!DOCTYPE html PUBLIC \"a\r\nb\" 'c\rd'>", "<!DOCTYPE html public=\"a\nb\" system=\"c\nd\">"},
      {data, "", "<!DOCTYPE html PUBLIC \"\0\" '\0'>"sv,
       "<!DOCTYPE html public=\"\xEF\xBF\xBD\" system=\"\xEF\xBF\xBD\">"},
      // A keyword without an identifier.
      {data, "", "<!DOCTYPE html PUBLIC>", "<!DOCTYPE html quirks>"},
      {data, "", "<!DOCTYPE html SYSTEM >", "<!DOCTYPE html quirks>"},
      {data, "", "<!DOCTYPE html PUBLIC x>", "<!DOCTYPE html quirks>"},
      {data, "", "<!DOCTYPE html SYSTEM", "<!DOCTYPE html quirks>"},
      // ">" inside an identifier ends the DOCTYPE.
      {data, "", "<!DOCTYPE html PUBLIC \"p>x", "<!DOCTYPE html public=\"p\" quirks> \"x\""},
      {data, "", "<!DOCTYPE html PUBLIC 'p' 's>x", "<!DOCTYPE html public=\"p\" system=\"s\" quirks> \"x\""},
      // The end of the input inside an identifier.
      {data, "", "<!DOCTYPE html PUBLIC 'p", "<!DOCTYPE html public=\"p\" quirks>"},
      {data, "", "<!DOCTYPE html SYSTEM \"s", "<!DOCTYPE html system=\"s\" quirks>"},
      // Junk after an identifier: quirks after a public one only.
      {data, "", "<!DOCTYPE html PUBLIC 'p' x>", "<!DOCTYPE html public=\"p\" quirks>"},
      {data, "", "<!DOCTYPE html PUBLIC 'p'x>", "<!DOCTYPE html public=\"p\" quirks>"},
      {data, "", "<!DOCTYPE html PUBLIC 'p' ", "<!DOCTYPE html public=\"p\" quirks>"},
      {data, "", "<!DOCTYPE html PUBLIC 'p' 's' x>", "<!DOCTYPE html public=\"p\" system=\"s\">"},
      {data, "", "<!DOCTYPE html SYSTEM 's' x>", "<!DOCTYPE html system=\"s\">"},
  };
  for (const row& r : rows) check(r);
}

}  // namespace
