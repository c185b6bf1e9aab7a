/*
 * Checks the helpers that resolve character references and the scans that look for stop bytes,
 * calling them directly rather than through the tokenizer. Named references are tried on
 * hand-picked rows and then on the whole of entities_table.inc, so the rows fix the expected bytes
 * while the table run covers the remaining names. Numeric references and scans are checked around
 * the edges of their ranges and blocks. The tests share no state.
 */
#include "char_ref.h"

#include <gtest/gtest.h>

#include <string>

#include "scan.h"

namespace {

using html::detail::find_named;
using html::detail::longest_named_prefix;
using html::detail::numeric_reference_value;

// The lookup falls back to a shorter listed name: "notin" without ";" is not in the table, so the
// match is "not" with length 3. Length 0 with an empty value means that no name fits.
TEST(NamedReferences, LongestPrefix) {
  struct row {
    std::string_view text;
    std::size_t length;
    std::string_view value;
  };
  const row rows[] = {
      {"notit;", 3, "\xC2\xAC"},      // "not" is listed without ";"
      {"notin;", 6, "\xE2\x88\x89"},
      {"notin", 3, "\xC2\xAC"},
      {"amp", 3, "&"},
      {"ampere", 3, "&"},
      {"amp;x", 4, "&"},
      {"AElig", 5, "\xC3\x86"},
      {"xyz", 0, ""},
      {"", 0, ""},
      {"a", 0, ""},
      {"CounterClockwiseContourIntegral;", 32, "\xE2\x88\xB3"},  // the longest name
  };
  for (const row& r : rows) {
    const auto m = longest_named_prefix(r.text);
    EXPECT_EQ(m.length, r.length) << r.text;
    EXPECT_EQ(m.value, r.value) << r.text;
  }
}

TEST(NamedReferences, ExactLookup) {
  EXPECT_EQ(find_named("amp;"), "&");
  EXPECT_EQ(find_named("amp"), "&");
  EXPECT_EQ(find_named("notin;"), "\xE2\x88\x89");
  EXPECT_EQ(find_named("notin"), "");
  EXPECT_EQ(find_named("Amp;"), "");
  EXPECT_EQ(find_named(""), "");
  EXPECT_EQ(find_named("CounterClockwiseContourIntegral;"), "\xE2\x88\xB3");
  EXPECT_EQ(find_named("CounterClockwiseContourIntegral;x"), "");
}

// Both lookups against the whole generated table: every name is found with
// its own value, and a name cut short by one byte or extended by one never
// finds a name that the table does not list.
TEST(NamedReferences, EveryTableNameIsFound) {
  struct entry {
    std::string_view name;
    std::string_view value;
  };
  static constexpr entry k_table[] = {
#define HTML_ENTITY(name, value) {name, std::string_view(value, sizeof(value) - 1)},
#include "entities_table.inc"
#undef HTML_ENTITY
  };
  // A plain scan, so that the check does not lean on the lookups under test. It excuses neighbours
  // that are names themselves: "amp;" cut by one byte is "amp", which must be found.
  auto listed = [](std::string_view name) {
    for (const entry& e : k_table) {
      if (e.name == name) return true;
    }
    return false;
  };
  for (const entry& e : k_table) {
    EXPECT_EQ(find_named(e.name), e.value) << e.name;
    const auto m = longest_named_prefix(e.name);
    EXPECT_EQ(m.length, e.name.size()) << e.name;
    EXPECT_EQ(m.value, e.value) << e.name;
    const std::string longer = std::string(e.name) + "q";
    if (!listed(longer)) {
      EXPECT_EQ(find_named(longer), "") << longer;
    }
    const std::string_view shorter = e.name.substr(0, e.name.size() - 1);
    if (!listed(shorter)) {
      EXPECT_EQ(find_named(shorter), "") << shorter;
    }
  }
}

// Zero, surrogates and values above 0x10FFFF become U+FFFD, while their neighbours 0xD7FF, 0xE000
// and 0x10FFFF stay. 0x80 is remapped, but 0x81 is kept.
TEST(NumericReferences, FixUps) {
  const std::pair<std::uint32_t, std::uint32_t> rows[] = {
      {0, 0xFFFD},       {0x41, 0x41},         {0x80, 0x20AC},   {0x81, 0x81},         {0x9F, 0x178},
      {0xA0, 0xA0},      {0xD7FF, 0xD7FF},     {0xD800, 0xFFFD}, {0xDFFF, 0xFFFD},     {0xE000, 0xE000},
      {0xFFFF, 0xFFFF},  {0x10FFFF, 0x10FFFF}, {0x110000, 0xFFFD}, {0xFFFFFFFF, 0xFFFD},
  };
  for (const auto& [code, cp] : rows) EXPECT_EQ(numeric_reference_value(code), cp) << std::hex << code;
}

// Every position of a stop byte, in buffers around the 16-byte block size.
TEST(TokenizerScan, FindsTheFirstStopByteEverywhere) {
  for (std::size_t size = 0; size < 50; ++size) {
    const std::string plain(size, 'x');
    const char* found = html::detail::find_first_of<'<', '&'>(plain.data(), plain.data() + size);
    EXPECT_EQ(found, plain.data() + size);
    for (std::size_t at = 0; at < size; ++at) {
      std::string s = plain;
      s[at] = '&';
      // With size 20 and at 14 the two hits fall in different 16-byte blocks; with at 5 they share
      // one.
      if (at + 3 < size) s[at + 3] = '<';  // a later hit must not win
      const char* hit = html::detail::find_first_of<'<', '&'>(s.data(), s.data() + size);
      EXPECT_EQ(hit, s.data() + at) << size << " " << at;
      constexpr html::detail::byte_set stop{'&'};
      EXPECT_EQ(html::detail::find_first_in(s.data(), s.data() + size, stop), s.data() + at) << size << " " << at;
    }
  }
}

}  // namespace
