// Fuzz target for the tokenizer. The first input byte picks the initial state
// and the CDATA flag; the rest is the page. Besides what the sanitizers see,
// it checks the token invariants and, in the PLAINTEXT state, that the text
// is the input with its line breaks and NULs converted.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "html/tokenizer.h"
#include "text_store.h"

namespace {

constexpr html::tokenizer_state k_states[] = {
    html::tokenizer_state::data,      html::tokenizer_state::rcdata,    html::tokenizer_state::rawtext,
    html::tokenizer_state::script_data, html::tokenizer_state::plaintext, html::tokenizer_state::cdata_section,
};

void check(bool ok) {
  if (!ok) std::abort();
}

bool has_upper(std::string_view s) {
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

std::string plaintext_expectation(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
    } else if (in[i] == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const html::tokenizer_state initial = k_states[data[0] % std::size(k_states)];
  const bool cdata = (data[0] & 0x80) != 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);

  html::testing::text_store texts;
  html::tokenizer tok(input, texts);
  tok.set_last_start_tag("script");
  tok.switch_to(initial);
  tok.set_cdata_allowed(cdata);
  std::string text;
  bool last_was_text = false;
  // Each token but the last consumes at least one byte.
  for (std::size_t n = 0;; ++n) {
    check(n <= input.size() + 1);
    const html::token t = tok.next();
    if (t.type == html::token_type::end_of_file) break;
    if (t.type == html::token_type::character) {
      check(!t.data.empty());
      check(!last_was_text);  // adjacent text is merged
      text += t.data;
    }
    if (t.type == html::token_type::start_tag || t.type == html::token_type::end_tag) {
      check(!t.name.empty() && !has_upper(t.name));
      for (const auto& a : t.attributes) check(!has_upper(a.name));
    }
    last_was_text = t.type == html::token_type::character;
  }
  check(tok.next().type == html::token_type::end_of_file);
  if (initial == html::tokenizer_state::plaintext) check(text == plaintext_expectation(input));
  return 0;
}
