// Refused references: the message of each reason, what is quoted, and the
// order in which the checks run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url/url.h"

namespace {

using namespace std::string_literals;

struct refusal_case {
  std::string reference;
  std::string message;
};

void expect_refused(const refusal_case& c) {
  SCOPED_TRACE("reference <" + c.reference + ">");
  auto split = url::split(c.reference);
  ASSERT_FALSE(split.ok()) << split->text();
  EXPECT_EQ(split.error().message, c.message);
  // resolve_reference refuses with the same line, whatever the base.
  auto base = url::split("https://a/b/c/d;p?q");
  ASSERT_TRUE(base.ok());
  auto link = url::resolve_reference(*base, c.reference);
  ASSERT_FALSE(link.ok()) << *link;
  EXPECT_EQ(link.error().message, c.message);
}

TEST(Refusal, EdgeCases) {
  const std::vector<refusal_case> cases = {
      {"%zz", R"(parse "%zz": invalid URL escape "%zz")"},
      {"a%", R"(parse "a%": invalid URL escape "%")"},
      {"a%4", R"(parse "a%4": invalid URL escape "%4")"},
      {"%zz#x", R"(parse "%zz": invalid URL escape "%zz")"},
      {"x#%zz", R"(parse "x#%zz": invalid URL escape "%zz")"},
      {"g%zz?x", R"(parse "g%zz?x": invalid URL escape "%zz")"},
      {":x", R"(parse ":x": missing protocol scheme)"},
      {"1a:b", R"(parse "1a:b": first path segment in URL cannot contain colon)"},
      {"//[::1", R"(parse "//[::1": missing ']' in host)"},
      {"//[::1]x", R"(parse "//[::1]x": invalid port "x" after host)"},
      {"//g:8x", R"(parse "//g:8x": invalid port ":8x" after host)"},
      {"//g h:x/", R"(parse "//g h:x/": invalid port ":x" after host)"},
      {"//g h/", R"(parse "//g h/": invalid character " " in host name)"},
      {"//g\\h/", R"(parse "//g\\h/": invalid character "\\" in host name)"},
      {"//%41/", R"(parse "//%41/": invalid URL escape "%41")"},
      {"//u:%zz@g/", R"(parse "//u:%zz@g/": invalid URL escape "%zz")"},
      {"a\"b%", R"(parse "a\"b%": invalid URL escape "%")"},
      {"\xFF%", R"(parse "\xff%": invalid URL escape "%")"},
      {"\xC2\xA0%", R"(parse "\u00a0%": invalid URL escape "%")"},
      {"%a\xC3\xA9", "parse \"%a\xC3\xA9\": invalid URL escape \"%a\\xc3\""},
      {"a\tb", R"(parse "a\tb": url: invalid control character in URL)"},
      {"a\nb", R"(parse "a\nb": url: invalid control character in URL)"},
      {"a\x7F", R"(parse "a\x7f": url: invalid control character in URL)"},
      {"//u p@g/", R"(parse "//u p@g/": url: invalid userinfo)"},
      {"//u\xC3\xA9@g/", "parse \"//u\xC3\xA9@g/\": url: invalid userinfo"},
      {"//u\xFF@g/", R"(parse "//u\xff@g/": url: invalid userinfo)"},
  };
  for (const auto& c : cases) expect_refused(c);
}

// Each reason once more, where it is met outside the table's examples.
TEST(Refusal, EachReasonInOtherPlaces) {
  const std::vector<refusal_case> cases = {
      // A scheme does not save a reference from a control byte or a bad path.
      {"https://a/\x01", R"(parse "https://a/\x01": url: invalid control character in URL)"},
      {"https://a/%g0", R"(parse "https://a/%g0": invalid URL escape "%g0")"},
      {"://a", R"(parse "://a": missing protocol scheme)"},
      // The first-segment test looks at the text before the query.
      {"1a:b?c", R"(parse "1a:b?c": first path segment in URL cannot contain colon)"},
      {"+:x", R"(parse "+:x": first path segment in URL cannot contain colon)"},
      // Ports of bracketed hosts.
      {"//[::1]:8a/", R"(parse "//[::1]:8a/": invalid port ":8a" after host)"},
      {"https://[::1]x:80/", R"(parse "https://[::1]x:80/": invalid port "x:80" after host)"},
      // Host decoding: a raw byte, an escape of ASCII, a cut escape.
      {"//a%/", R"(parse "//a%/": invalid URL escape "%")"},
      {"//a%2/", R"(parse "//a%2/": invalid URL escape "%2")"},  // the host text ends at "/"
      {"//a<b>{c}/", R"(parse "//a<b>{c}/": invalid character "{" in host name)"},
      // Zone decoding: "%20" and escapes of host bytes pass, others refuse;
      // raw bytes are held to the host rule.
      {"//[fe80::1%25%2F]/", R"(parse "//[fe80::1%25%2F]/": invalid URL escape "%2F")"},
      {"//[fe80::1%25%C3%A9]/", R"(parse "//[fe80::1%25%C3%A9]/": invalid URL escape "%C3")"},
      {"//[fe80::1%25a b]/", R"(parse "//[fe80::1%25a b]/": invalid character " " in host name)"},
      // The text before the zone is decoded alone, so its escape ends there.
      {"//[a%2%25b]/", R"(parse "//[a%2%25b]/": invalid URL escape "%2")"},
      {"//[%41%25b]/", R"(parse "//[%41%25b]/": invalid URL escape "%41")"},
      // User name and password are decoded each on its own.
      {"//%zz@g/", R"(parse "//%zz@g/": invalid URL escape "%zz")"},
      {"//u:%z@g/", R"(parse "//u:%z@g/": invalid URL escape "%z")"},
      {"//u:p:%z@g/", R"(parse "//u:p:%z@g/": invalid URL escape "%z")"},
      // Only the text after the last "@" is the host.
      {"//u@g@h:x/", R"(parse "//u@g@h:x/": invalid port ":x" after host)"},
      // Fragment problems quote the whole reference; control bytes there pass.
      {"x#\t%zz", R"(parse "x#\t%zz": invalid URL escape "%zz")"},
      {"#%", R"(parse "#%": invalid URL escape "%")"},
  };
  for (const auto& c : cases) expect_refused(c);
}

// A reference with two problems gets the reason of the check that runs first.
TEST(Refusal, FirstProblemDecides) {
  const std::vector<refusal_case> cases = {
      {"%zz\t", R"(parse "%zz\t": url: invalid control character in URL)"},
      {":\t", R"(parse ":\t": url: invalid control character in URL)"},
      {":%zz", R"(parse ":%zz": missing protocol scheme)"},
      {"1:%zz", R"(parse "1:%zz": first path segment in URL cannot contain colon)"},
      {"//[::1:x", R"(parse "//[::1:x": missing ']' in host)"},
      {"//[::1]x%zz", R"(parse "//[::1]x%zz": invalid port "x%zz" after host)"},
      {"//u p@%41/", R"(parse "//u p@%41/": invalid URL escape "%41")"},
      {"//u p@g h/", R"(parse "//u p@g h/": invalid character " " in host name)"},
      {"//u %zz@g/", R"(parse "//u %zz@g/": url: invalid userinfo)"},
      {"//%zz:%yy@g/", R"(parse "//%zz:%yy@g/": invalid URL escape "%zz")"},
      {"//u:%yy@g/%zz", R"(parse "//u:%yy@g/%zz": invalid URL escape "%yy")"},
      {"//g/%zz#%yy", R"(parse "//g/%zz": invalid URL escape "%zz")"},
      {"\t#%zz", R"(parse "\t": url: invalid control character in URL)"},
      {"a%zz%yy", R"(parse "a%zz%yy": invalid URL escape "%zz")"},
  };
  for (const auto& c : cases) expect_refused(c);
}

// What looks odd but is accepted.
TEST(Refusal, AcceptedLookalikes) {
  const std::vector<std::string> accepted = {
      "a?b:c",          // the colon is in the query
      "g:h:i/j",        // g is a scheme: an opaque part
      "//g:1:2/",       // only the text after the last ":" is the port
      "//[::1]:/",      // empty port after a bracket
      "//[::1]]:80/",   // the last "]" ends the literal
      "//u@p@g/",       // the last "@" ends the user information
      "//%C3%A9/",      // escapes of non-ASCII bytes in a host
      "//\xC3\xA9/",    // raw non-ASCII bytes in a host
      "//[fe80::1%25a%20b%41]/",
      "#\x01\x7F",      // control bytes after the "#"
      "?%zz",           // the query is never tested
      "\xFF\xFE",       // invalid UTF-8 in a path
  };
  for (const auto& text : accepted) {
    auto r = url::split(text);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message);
  }
}

}  // namespace
