// The split form's accessors and the texts the HTTP client takes from it.
#include "url/url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A refused text fails the test but does not stop it: EXPECT_TRUE only records the failure, and
// the caller goes on with a default url whose text is empty and whose user() is null. That is why
// callers assert on user() before they dereference it.
url::url split_ok(std::string_view text) {
  auto r = url::split(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message);
  return r.ok() ? *r : url::url{};
}

TEST(SplitForm, PartsOfAFullAddress) {
  const url::url u = split_ok("HTTPS://us%65r:p%40ss@Ex%C3%A9.com:8443/a%20b/c?x=%zz&y#fr%61g");
  EXPECT_EQ(u.scheme(), "https");
  EXPECT_EQ(u.opaque(), "");
  ASSERT_NE(u.user(), nullptr);
  EXPECT_EQ(u.user()->username, "user");
  EXPECT_EQ(u.user()->password, "p@ss");
  EXPECT_TRUE(u.user()->password_set);
  EXPECT_EQ(u.host(), "Ex\xC3\xA9.com:8443");
  EXPECT_EQ(u.hostname(), "Ex\xC3\xA9.com");
  EXPECT_EQ(u.port(), "8443");
  EXPECT_EQ(u.path(), "/a b/c");
  EXPECT_EQ(u.raw_path(), "");  // "%20" is what the path rule writes anyway
  EXPECT_EQ(u.escaped_path(), "/a%20b/c");
  EXPECT_EQ(u.query(), "x=%zz&y");
  EXPECT_FALSE(u.bare_query());
  EXPECT_EQ(u.fragment(), "frag");
  EXPECT_EQ(u.raw_fragment(), "fr%61g");
  EXPECT_EQ(u.escaped_fragment(), "fr%61g");
  EXPECT_FALSE(u.empty_authority());
  // text() is written from the stored parts, not copied from the input. The user name has lost its
  // escape ("us%65r" comes out as "user") and the "@" in the password is escaped again, while the
  // fragment keeps "%61" because its written form is stored. The query passes through untouched,
  // "%zz" included.
  EXPECT_EQ(u.text(), "https://user:p%40ss@Ex%C3%A9.com:8443/a%20b/c?x=%zz&y#fr%61g");
}

// The raw form is filled only where encoding the decoded text anew would not give back what was
// written. "/a%2fb" decodes to "/a/b", which would be written without an escape, so the raw path
// is kept; "/%3F" decodes to "/?", which is written as "/%3F" again, so it stays empty. A raw form
// can be invalid, as "/a b" is, so output has to come from the escaped accessors.
TEST(SplitForm, WrittenPathAndFragment) {
  struct row {
    const char* text;
    const char* raw_path;
    const char* escaped_path;
    const char* raw_fragment;
    const char* escaped_fragment;
  };
  const std::vector<row> rows = {
      {"/a/b#c", "", "/a/b", "", "c"},
      {"/a%2fb#c%2f", "/a%2fb", "/a%2fb", "c%2f", "c%2f"},  // lower-case escapes are written forms
      {"/a b#c d", "/a b", "/a%20b", "c d", "c%20d"},        // invalid as written: encoded anew
      {"/(x)#(x)", "/(x)", "/(x)", "", "(x)"},                // "(" is valid in both, kept by the fragment rule
      {"/%7e#%7e", "/%7e", "/%7e", "%7e", "%7e"},
      {"/%41#%41", "/%41", "/%41", "%41", "%41"},              // an escape of a letter is a written form
      {"/%3F#%3F", "", "/%3F", "%3F", "%3F"},                  // "?" must be escaped in a path, not in a fragment
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    const url::url u = split_ok(r.text);
    EXPECT_EQ(u.raw_path(), r.raw_path);
    EXPECT_EQ(u.escaped_path(), r.escaped_path);
    EXPECT_EQ(u.raw_fragment(), r.raw_fragment);
    EXPECT_EQ(u.escaped_fragment(), r.escaped_fragment);
  }
}

TEST(SplitForm, FlagsAndOpaquePart) {
  const url::url bare = split_ok("https://a/b?#f");
  EXPECT_TRUE(bare.bare_query());
  EXPECT_EQ(bare.query(), "");
  EXPECT_EQ(bare.text(), "https://a/b?#f");

  const url::url two = split_ok("https://a/b?x?");  // two "?": a query "x?", no flag
  EXPECT_FALSE(two.bare_query());
  EXPECT_EQ(two.query(), "x?");

  const url::url single = split_ok("https:/x");
  EXPECT_TRUE(single.empty_authority());
  EXPECT_EQ(single.host(), "");
  EXPECT_EQ(single.text(), "https:/x");

  // With no "/" after the scheme's colon the rest is opaque: it is neither decoded nor tested, so
  // "%zz" and the space survive. The query and fragment are still cut off first.
  const url::url opaque = split_ok("Mailto:Some%zz One?subject=hi#t");
  EXPECT_EQ(opaque.scheme(), "mailto");
  EXPECT_EQ(opaque.opaque(), "Some%zz One");
  EXPECT_EQ(opaque.path(), "");
  EXPECT_EQ(opaque.query(), "subject=hi");
  EXPECT_EQ(opaque.fragment(), "t");
  EXPECT_EQ(opaque.text(), "mailto:Some%zz One?subject=hi#t");

  const url::url relative = split_ok("g/h?i");
  EXPECT_EQ(relative.scheme(), "");
  EXPECT_EQ(relative.text(), "g/h?i");
}

TEST(SplitForm, UserInformation) {
  const url::url no_password = split_ok("https://u%21@a/");
  ASSERT_NE(no_password.user(), nullptr);
  EXPECT_EQ(no_password.user()->username, "u!");
  EXPECT_FALSE(no_password.user()->password_set);
  EXPECT_EQ(no_password.text(), "https://u%21@a/");

  // An empty password differs from none: password_set is what keeps the ":" when the text is
  // written.
  const url::url empty_password = split_ok("https://u:@a/");
  ASSERT_NE(empty_password.user(), nullptr);
  EXPECT_TRUE(empty_password.user()->password_set);
  EXPECT_EQ(empty_password.user()->password, "");

  // The last "@" ends the user information, then the first ":" in it ends the name: "u@v:w:x"
  // gives "u@v" and "w:x". Separators left inside either part must be escaped on output, or the
  // text would split differently.
  const url::url at_in_name = split_ok("https://u@v:w:x@a/");
  ASSERT_NE(at_in_name.user(), nullptr);
  EXPECT_EQ(at_in_name.user()->username, "u@v");
  EXPECT_EQ(at_in_name.user()->password, "w:x");
  EXPECT_EQ(at_in_name.text(), "https://u%40v:w%3Ax@a/");

  // An empty name still yields a user object; a null user() means that no "@" was written.
  const url::url empty_name = split_ok("https://@a/");
  ASSERT_NE(empty_name.user(), nullptr);
  EXPECT_EQ(empty_name.user()->username, "");
  EXPECT_EQ(empty_name.text(), "https://@a/");

  EXPECT_EQ(split_ok("https://a/").user(), nullptr);
}

// host() is decoded but keeps brackets and port, and hostname() and port() are cut from it. A
// colon inside the brackets never starts a port: "[fe80::1%a b:1]" has none, although its zone
// ends in ":1". The port stays text, so its digits can exceed what an integer type holds.
TEST(SplitForm, HostnameAndPort) {
  struct row {
    const char* text;
    const char* host;
    const char* hostname;
    const char* port;
  };
  const std::vector<row> rows = {
      {"https://a/", "a", "a", ""},
      {"https://a:8080/", "a:8080", "a", "8080"},
      {"https://a:/", "a:", "a", ""},
      {"https://[::1]/", "[::1]", "::1", ""},
      {"https://[::1]:443/", "[::1]:443", "::1", "443"},
      {"https://[::1]:/", "[::1]:", "::1", ""},
      {"https://[fe80::1%25en0]:8/", "[fe80::1%en0]:8", "fe80::1%en0", "8"},
      {"https://[fe80::1%25a%20b%3A1]/", "[fe80::1%a b:1]", "fe80::1%a b:1", ""},
      {"https://u:p@h:99999999999/", "h:99999999999", "h", "99999999999"},  // no range test
      {"https://g:1:2/", "g:1:2", "g:1", "2"},
      {"https:///x", "", "", ""},
      {"https://%C3%A9/", "\xC3\xA9", "\xC3\xA9", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    const url::url u = split_ok(r.text);
    EXPECT_EQ(u.host(), r.host);
    EXPECT_EQ(u.hostname(), r.hostname);
    EXPECT_EQ(u.port(), r.port);
  }
  // Host escapes come out with upper-case digits and a decoded "%" as "%25".
  EXPECT_EQ(split_ok("https://[fe80::1%25en0]:8/").text(), "https://[fe80::1%25en0]:8/");
  // No written form of the host is kept: "%3A" decodes to ":" and comes out as a plain ":", while
  // the space needs its escape again.
  EXPECT_EQ(split_ok("https://[fe80::1%25a%20b%3A1]/").text(), "https://[fe80::1%25a%20b:1]/");
  EXPECT_EQ(split_ok("https://%c3%a9/").text(), "https://%C3%A9/");
  EXPECT_EQ(split_ok("https://\xC3\xA9/").text(), "https://%C3%A9/");
}

// An empty path becomes "/" here, though text() leaves it empty. The fragment is dropped, but a
// bare "?" stays.
TEST(SplitForm, RequestTarget) {
  struct row {
    const char* text;
    const char* target;
  };
  const std::vector<row> rows = {
      {"https://a", "/"},
      {"https://a/", "/"},
      {"https://a?x", "/?x"},
      {"https://a?", "/?"},
      {"https://a/b c/d?e f#g", "/b%20c/d?e f"},
      {"https://a/%2F/x?", "/%2F/x?"},
      {"https://a/b#frag", "/b"},
      {"https://a/b?x#frag", "/b?x"},
  };
  for (const auto& r : rows) EXPECT_EQ(split_ok(r.text).request_target(), r.target) << r.text;
}

// The mask depends on password_set, not on the password's length, so "u:@" also shows "***". The
// user name stays visible in redacted(); text_without_user() drops the name, the password and the
// "@" together.
TEST(SplitForm, TextsForMessagesAndReferer) {
  struct row {
    const char* text;
    const char* redacted;
    const char* without_user;
  };
  const std::vector<row> rows = {
      {"https://u:p@a/b?q#f", "https://u:***@a/b?q#f", "https://a/b?q#f"},
      {"https://u:@a/", "https://u:***@a/", "https://a/"},
      {"https://u@a/", "https://u@a/", "https://a/"},
      {"https://u%21:p%40@a/", "https://u%21:***@a/", "https://a/"},
      {"https://a/", "https://a/", "https://a/"},
      {"https://@a/", "https://@a/", "https://a/"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    const url::url u = split_ok(r.text);
    EXPECT_EQ(u.redacted(), r.redacted);
    EXPECT_EQ(u.text_without_user(), r.without_user);
  }
}

TEST(SplitForm, RedirectTargetResolvesAgainstTheCurrentAddress) {
  const url::url current = split_ok("http://u:p@a:8080/x/y?q");
  // "../z" is merged with the directory of "/x/y" to "/x/../z", which reduces to "/z". The
  // reference has no authority, so user, host and port come from the current address, but its own
  // query replaces "q".
  const url::url next = url::resolve(current, split_ok("../z?r#f"));
  EXPECT_EQ(next.text(), "http://u:p@a:8080/z?r#f");
  EXPECT_EQ(next.hostname(), "a");
  EXPECT_EQ(next.port(), "8080");
  EXPECT_EQ(next.request_target(), "/z?r");
  ASSERT_NE(next.user(), nullptr);
  EXPECT_EQ(next.user()->password, "p");
  EXPECT_EQ(next.text_without_user(), "http://a:8080/z?r#f");

  // A reference with its own authority takes nothing from the current one, so the user name and
  // password do not follow to another host.
  const url::url elsewhere = url::resolve(current, split_ok("https://b/"));
  EXPECT_EQ(elsewhere.user(), nullptr);
  EXPECT_EQ(elsewhere.text(), "https://b/");
}

TEST(SplitForm, ResolvedPartsAreConsistent) {
  const url::url base = split_ok("https://a/b%2Fc/d#x y");
  const url::url link = url::resolve(base, split_ok(""));
  EXPECT_EQ(link.path(), "/b/c/d");
  EXPECT_EQ(link.raw_path(), "/b%2Fc/d");
  EXPECT_EQ(link.escaped_path(), "/b%2Fc/d");
  EXPECT_EQ(link.fragment(), "x y");
  EXPECT_EQ(link.raw_fragment(), "x y");  // the base's written fragment comes along
  EXPECT_EQ(link.escaped_fragment(), "x%20y");

  // The merge works on escaped paths: "e f" becomes "e%20f" and joins "/b%2Fc/", and path() is the
  // decoded result. Merging decoded paths would turn the "%2F" into a real separator and lose the
  // base's written form.
  const url::url own = url::resolve(base, split_ok("e f#g%2f"));
  EXPECT_EQ(own.path(), "/b/c/e f");
  EXPECT_EQ(own.raw_path(), "/b%2Fc/e%20f");
  EXPECT_EQ(own.escaped_path(), "/b%2Fc/e%20f");
  EXPECT_EQ(own.raw_fragment(), "g%2f");
}

// Assigning to the source after the copy shows that the copy does not depend on the source's
// storage.
TEST(SplitForm, CopiesAreIndependent) {
  url::url a = split_ok("https://u:p@a/b?q#f");
  const url::url b = a;
  a = split_ok("http://x/");
  EXPECT_EQ(b.text(), "https://u:p@a/b?q#f");
  EXPECT_EQ(b.host(), "a");
  EXPECT_EQ(a.text(), "http://x/");
  const url::url empty;
  EXPECT_EQ(empty.text(), "");
  EXPECT_EQ(empty.request_target(), "/");
}

}  // namespace
