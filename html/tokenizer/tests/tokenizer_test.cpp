#include "html/tokenizer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "text_store.h"

namespace {

using namespace std::string_literals;

// A token copied out of the tokenizer, so that it can outlive it.
struct tok {
  html::token_type type;
  std::string name;
  std::string data;
  std::vector<std::pair<std::string, std::string>> attributes;
  bool self_closing = false;
};

std::vector<tok> tokenize(std::string_view input) {
  html::testing::text_store texts;
  html::tokenizer t(input, texts);
  std::vector<tok> out;
  for (;;) {
    const html::token k = t.next();
    if (k.type == html::token_type::end_of_file) return out;
    tok c{k.type, std::string(k.name), std::string(k.data), {}, k.self_closing};
    for (const auto& a : k.attributes) c.attributes.emplace_back(std::string(a.name), std::string(a.value));
    out.push_back(std::move(c));
  }
}

// The attributes of the first (and only) tag in `input`.
std::vector<std::pair<std::string, std::string>> attributes_of(std::string_view input) {
  const auto toks = tokenize(input);
  EXPECT_EQ(toks.size(), 1u) << input;
  if (toks.empty()) return {};
  EXPECT_EQ(toks[0].type, html::token_type::start_tag) << input;
  return toks[0].attributes;
}

std::string value_of(std::string_view input) {
  const auto attrs = attributes_of(input);
  EXPECT_EQ(attrs.size(), 1u) << input;
  return attrs.empty() ? std::string("<none>") : attrs[0].second;
}

// The attribute-value reference rule, as the crawler relies on it.
TEST(TokenizerAttributeValue, ReferencesFollowTheAttributeRule) {
  struct row {
    std::string written;
    std::string value;
  };
  const row rows[] = {
      {"&amp;", "&"},
      {"&AMP;", "&"},
      {"&Amp;", "&Amp;"},            // not a name of the table
      {"&not=", "&not="},            // no ";" and followed by "="
      {"&amp=x", "&amp=x"},
      {"&amp;=x", "&=x"},            // with ";", "=" after it does not matter
      {"&notit", "&notit"},          // run "notit" is no name; "not" is not tried
      {"&notit;", "&notit;"},
      {"&not", "\xC2\xAC"},          // a name listed without ";"
      {"&not x", "\xC2\xAC x"},
      {"&lt", "<"},
      {"&ltx", "&ltx"},
      {"&lt;x", "<x"},
      {"&nGt;", "\xE2\x89\xAB\xE2\x83\x92"},  // two code points
      {"&", "&"},
      {"&;", "&;"},
      {"& x", "& x"},
      {"a&amp;b&lt;c&gt;d", "a&b<c>d"},
      {"&#128;", "\xE2\x82\xAC"},
      {"&#x80;", "\xE2\x82\xAC"},
      {"&#x81;", "\xC2\x81"},        // not in the C1 table: kept
      {"&#0;", "\xEF\xBF\xBD"},
      {"&#xD800;", "\xEF\xBF\xBD"},
      {"&#x110000;", "\xEF\xBF\xBD"},
      {"&#99999999999999999999;", "\xEF\xBF\xBD"},
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"&#9x", "&#9x"},              // three bytes: stays
      {"&#9", "&#9"},
      {"&#9;", "\t"},                // four bytes with the ";"
      {"&#65", "A"},                 // four bytes without ";"
      {"&#65x", "Ax"},
      {"&#x41", "A"},
      {"&#X41;", "A"},
      {"&#xg", "&#xg"},
      {"&#;", "&#;"},
      {"&#", "&#"},
      {"&#a;", "&#a;"},
      // "&#x;" is four bytes from "&" through ";": replaced, by the count.
      {"&#x;", "\xEF\xBF\xBD"},
      {"&#38;amp;", "&amp;"},        // the replacement is not read again
  };
  for (const row& r : rows) {
    EXPECT_EQ(value_of("<a href=\"" + r.written + "\">"), r.value) << "double-quoted: " << r.written;
    EXPECT_EQ(value_of("<a href='" + r.written + "'>"), r.value) << "single-quoted: " << r.written;
    if (r.written.find(' ') == std::string::npos) {
      EXPECT_EQ(value_of("<a href=" + r.written + ">"), r.value) << "unquoted: " << r.written;
    }
  }
}

// In text the standard's longest-prefix rule applies instead.
TEST(TokenizerText, ReferencesUseLongestPrefix) {
  const auto toks = tokenize("&notit; &#9 &amp");
  ASSERT_EQ(toks.size(), 1u);
  EXPECT_EQ(toks[0].data, "\xC2\xACit; \t &");
}

TEST(TokenizerAttributeValue, NulAndInvalidUtf8PassUnchanged) {
  const auto toks = tokenize("<a\0B c\0D=\"e\0f\" g\xFF\xC3=\xC3(\x80\xFE>"s);
  ASSERT_EQ(toks.size(), 1u);
  EXPECT_EQ(toks[0].name, "a\0b"s);
  ASSERT_EQ(toks[0].attributes.size(), 2u);
  EXPECT_EQ(toks[0].attributes[0], std::make_pair("c\0d"s, "e\0f"s));
  EXPECT_EQ(toks[0].attributes[1], std::make_pair("g\xFF\xC3"s, "\xC3(\x80\xFE"s));
}

TEST(TokenizerNames, OnlyAsciiLettersAreLowerCased) {
  const auto toks = tokenize("<DiV\xC3\x84Q HrEF\xC3\x96X=Y></DIV>");
  ASSERT_EQ(toks.size(), 2u);
  EXPECT_EQ(toks[0].name, "div\xC3\x84q");
  ASSERT_EQ(toks[0].attributes.size(), 1u);
  EXPECT_EQ(toks[0].attributes[0], std::make_pair("href\xC3\x96x"s, "Y"s));
  EXPECT_EQ(toks[1].type, html::token_type::end_tag);
  EXPECT_EQ(toks[1].name, "div");
}

TEST(TokenizerNewlines, CrLfAndLoneCrBecomeLf) {
  EXPECT_EQ(value_of("<a t=\"x\r\ny\rz\r\">"), "x\ny\nz\n");
  EXPECT_EQ(value_of("<a t='\r\r\n'>"), "\n\n");
  const auto toks = tokenize("a\r\nb\rc\r<!--d\r\ne-->");
  ASSERT_EQ(toks.size(), 2u);
  EXPECT_EQ(toks[0].data, "a\nb\nc\n");
  EXPECT_EQ(toks[1].data, "d\ne");
  // CR ends an unquoted value like any whitespace.
  EXPECT_EQ(attributes_of("<a t=x\r\ny>"), (std::vector<std::pair<std::string, std::string>>{{"t", "x"}, {"y", ""}}));
}

TEST(TokenizerAttributes, RepeatsAreKeptInSourceOrder) {
  EXPECT_EQ(attributes_of("<a href=1 HREF='2' id=x href=\"3\" href>"),
            (std::vector<std::pair<std::string, std::string>>{
                {"href", "1"}, {"href", "2"}, {"id", "x"}, {"href", "3"}, {"href", ""}}));
}

// More attributes than the scratch list starts with: all kept, views intact.
TEST(TokenizerAttributes, ManyAttributes) {
  std::string input = "<a";
  std::vector<std::pair<std::string, std::string>> expected;
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    input.append(" x").append(n).append("='&lt;").append(n).append("'");
    expected.emplace_back(std::string("x").append(n), std::string("<").append(n));
  }
  EXPECT_EQ(attributes_of(input + ">"), expected);
}

TEST(TokenizerAttributes, ValueSyntax) {
  // A slash before ">" belongs to an unquoted value; the tag is not self-closing.
  auto toks = tokenize("<a href=/x/>");
  ASSERT_EQ(toks.size(), 1u);
  EXPECT_EQ(toks[0].attributes.at(0).second, "/x/");
  EXPECT_FALSE(toks[0].self_closing);
  toks = tokenize("<a href=\"/x\"/>");
  ASSERT_EQ(toks.size(), 1u);
  EXPECT_TRUE(toks[0].self_closing);
  // Quoted values hold spaces, line breaks and ">"; no "=" means empty.
  EXPECT_EQ(attributes_of("<a title=\"a > b\nc\" alt='\"' checked x=a\"b'c<d=e`>"),
            (std::vector<std::pair<std::string, std::string>>{
                {"title", "a > b\nc"}, {"alt", "\""}, {"checked", ""}, {"x", "a\"b'c<d=e`"}}));
}

TEST(TokenizerEof, ACutOffTagYieldsNoToken) {
  for (const char* input : {"text<a href=\"x", "text<a href=x", "text<a href", "text<a ", "text<a", "text</a",
                            "text<a href='x'", "text<a/"}) {
    const auto toks = tokenize(input);
    ASSERT_EQ(toks.size(), 1u) << input;
    EXPECT_EQ(toks[0].type, html::token_type::character) << input;
    EXPECT_EQ(toks[0].data, "text") << input;
  }
}

TEST(TokenizerEof, EndOfFileRepeats) {
  html::testing::text_store texts;
  html::tokenizer t("x", texts);
  EXPECT_EQ(t.next().type, html::token_type::character);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.next().type, html::token_type::end_of_file);
}

TEST(TokenizerText, ByteOrderMarkAndHighBytesAreText) {
  const auto toks = tokenize("\xEF\xBB\xBF<p>\x80\xFF\xE9t\xE9");
  ASSERT_EQ(toks.size(), 3u);
  EXPECT_EQ(toks[0].data, "\xEF\xBB\xBF");
  EXPECT_EQ(toks[1].name, "p");
  EXPECT_EQ(toks[2].data, "\x80\xFF\xE9t\xE9");
}

// Texts that need no rewriting are views into the input; rewritten ones live
// in the text store, beyond the tokenizer's life.
TEST(TokenizerText, ViewsAndRewrittenTexts) {
  const std::string input = "plain<a href=\"/p\" title=\"x&amp;y\">a&lt;b";
  html::testing::text_store texts;
  std::string_view plain, href, title, rewritten;
  {
    html::tokenizer t(input, texts);
    plain = t.next().data;
    const html::token a = t.next();
    ASSERT_EQ(a.attributes.size(), 2u);
    href = a.attributes[0].value;
    title = a.attributes[1].value;
    rewritten = t.next().data;
  }
  const auto in_input = [&](std::string_view v) {
    return v.data() >= input.data() && v.data() + v.size() <= input.data() + input.size();
  };
  EXPECT_EQ(plain, "plain");
  EXPECT_TRUE(in_input(plain));
  EXPECT_EQ(href, "/p");
  EXPECT_TRUE(in_input(href));
  EXPECT_EQ(title, "x&y");
  EXPECT_FALSE(in_input(title));
  EXPECT_EQ(rewritten, "a<b");
  EXPECT_FALSE(in_input(rewritten));
  EXPECT_EQ(texts.size(), 2u);  // the two rewritten texts, nothing else
}

// The tree builder's side: switching to a text state right after the start
// tag, with the text before the tag handed out first.
TEST(TokenizerSwitch, TextStatesAfterStartTags) {
  html::testing::text_store texts;
  html::tokenizer t("pre<title>a&amp;<b></title><script>x</b><!--<script></script>-->y</script><plaintext></plaintext>", texts);
  auto expect = [&](html::token_type type, std::string_view text) {
    const html::token k = t.next();
    EXPECT_EQ(k.type, type) << text;
    EXPECT_EQ(type == html::token_type::character || type == html::token_type::comment ? k.data : k.name, text);
  };
  expect(html::token_type::character, "pre");
  expect(html::token_type::start_tag, "title");
  t.switch_to(html::tokenizer_state::rcdata);
  expect(html::token_type::character, "a&<b>");
  expect(html::token_type::end_tag, "title");
  expect(html::token_type::start_tag, "script");
  t.switch_to(html::tokenizer_state::script_data);
  // "<!--<script>" escapes the "</script>" inside it.
  expect(html::token_type::character, "x</b><!--<script></script>-->y");
  expect(html::token_type::end_tag, "script");
  expect(html::token_type::start_tag, "plaintext");
  t.switch_to(html::tokenizer_state::plaintext);
  expect(html::token_type::character, "</plaintext>");
  expect(html::token_type::end_of_file, "");
}

TEST(TokenizerCdata, OnlyWhereAllowed) {
  for (const bool allowed : {false, true}) {
    html::testing::text_store texts;
    html::tokenizer t("<![CDATA[a<b]]>c", texts);
    t.set_cdata_allowed(allowed);
    const html::token first = t.next();
    if (allowed) {
      EXPECT_EQ(first.type, html::token_type::character);
      EXPECT_EQ(first.data, "a<bc");  // adjacent text is one token
    } else {
      EXPECT_EQ(first.type, html::token_type::comment);
      EXPECT_EQ(first.data, "[CDATA[a<b]]");
      EXPECT_EQ(t.next().data, "c");
    }
    EXPECT_EQ(t.next().type, html::token_type::end_of_file);
  }
}

// Driven by a tree builder, the text before "<![CDATA[" goes out first and
// the decision takes the answer set after it; alone, the text stays one token.
TEST(TokenizerCdata, DecidedAfterThePendingTextWhenAsked) {
  for (const bool allowed_after_text : {false, true}) {
    html::testing::text_store texts;
    html::tokenizer t("x<![CDATA[a]]>c", texts);
    t.decide_cdata_after_pending_text();
    t.set_cdata_allowed(!allowed_after_text);
    const html::token text = t.next();
    EXPECT_EQ(text.type, html::token_type::character);
    EXPECT_EQ(text.data, "x");
    t.set_cdata_allowed(allowed_after_text);
    const html::token next = t.next();
    if (allowed_after_text) {
      EXPECT_EQ(next.type, html::token_type::character);
      EXPECT_EQ(next.data, "ac");
    } else {
      EXPECT_EQ(next.type, html::token_type::comment);
      EXPECT_EQ(next.data, "[CDATA[a]]");
      EXPECT_EQ(t.next().data, "c");
    }
    EXPECT_EQ(t.next().type, html::token_type::end_of_file);
  }
  html::testing::text_store texts;
  html::tokenizer alone("x<![CDATA[a]]>c", texts);
  alone.set_cdata_allowed(true);
  EXPECT_EQ(alone.next().data, "xac");
}

// A long page exercises the bulk scans across block edges.
TEST(TokenizerText, LongRunsKeepEveryByte) {
  std::string input;
  std::string expected_text;
  for (int i = 0; i < 200; ++i) {
    const std::string run(static_cast<std::size_t>(i % 37), static_cast<char>('a' + i % 26));
    input.append(run).append("&amp;\r\n<b c=\"").append(run).append("\r\">");
    expected_text += run + "&\n";
  }
  const auto toks = tokenize(input);
  std::string text;
  int tags = 0;
  for (const auto& k : toks) {
    if (k.type == html::token_type::character) text += k.data;
    if (k.type == html::token_type::start_tag) {
      EXPECT_EQ(k.attributes.at(0).second, std::string(static_cast<std::size_t>(tags % 37), static_cast<char>('a' + tags % 26)) + "\n");
      ++tags;
    }
  }
  EXPECT_EQ(tags, 200);
  EXPECT_EQ(text, expected_text);
}

}  // namespace
