#include "html/tokenizer.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "base/ascii.h"
#include "char_ref.h"
#include "scan.h"

namespace html {
namespace {

constexpr int k_eof = -1;  // what consume() returns at the end of the input
constexpr std::string_view k_replacement_character = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
// Most tags carry few attributes; the scratch list grows beyond this on demand.
constexpr std::size_t k_initial_attribute_capacity = 16;

// CR never reaches a state: consume() turns CR LF and lone CR into LF.
constexpr bool is_whitespace(int c) noexcept { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
constexpr bool is_upper(int c) noexcept { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(int c) noexcept { return c >= 'a' && c <= 'z'; }
constexpr bool is_alpha(int c) noexcept { return is_upper(c) || is_lower(c); }
constexpr bool is_digit(int c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_alnum(int c) noexcept { return is_alpha(c) || is_digit(c); }
constexpr int hex_digit_value(int c) noexcept {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes that end a bulk run in the name and unquoted-value states.
constexpr detail::byte_set k_tag_name_stop =
    detail::byte_set{'\t', '\n', '\f', '\r', ' ', '/', '>'}.with_range('A', 'Z');
constexpr detail::byte_set k_attribute_name_stop =
    detail::byte_set{'\t', '\n', '\f', '\r', ' ', '/', '>', '='}.with_range('A', 'Z');
constexpr detail::byte_set k_unquoted_value_stop{'\t', '\n', '\f', '\r', ' ', '&', '>'};

}  // namespace

void detail::tokenizer_buffers::clear() noexcept {
  for_each_text(*this, [](token_text& t) { t.clear(); });
  attributes_.clear();
  temporary_buffer_.clear();
}

std::size_t detail::tokenizer_buffers::capacity_bytes() const noexcept {
  std::size_t bytes = attributes_.capacity() * sizeof(token_attribute) + temporary_buffer_.capacity();
  for_each_text(*this, [&bytes](const token_text& t) { bytes += t.capacity(); });
  return bytes;
}

tokenizer::tokenizer(std::string_view input, text_allocator& texts, detail::tokenizer_buffers buffers)
    : detail::tokenizer_buffers(std::move(buffers)), input_(input), texts_(texts) {
  detail::tokenizer_buffers::clear();
  attributes_.reserve(k_initial_attribute_capacity);
}

detail::tokenizer_buffers tokenizer::take_buffers() noexcept {
  detail::tokenizer_buffers::clear();
  return std::move(static_cast<detail::tokenizer_buffers&>(*this));
}

token tokenizer::next() {
  if (held_ != held_token::none) [[unlikely]] return emit_held();
  if (eof_) return token{};
  return run();
}

void tokenizer::switch_to(tokenizer_state s) noexcept {
  switch (s) {
    case tokenizer_state::data: to(state::data); break;
    case tokenizer_state::rcdata:
      raw_kind_ = raw_kind::rcdata;
      to(state::raw_data);
      break;
    case tokenizer_state::rawtext:
      raw_kind_ = raw_kind::rawtext;
      to(state::raw_data);
      break;
    case tokenizer_state::script_data:
      raw_kind_ = raw_kind::script_data;
      to(state::raw_data);
      break;
    case tokenizer_state::plaintext: to(state::plaintext); break;
    case tokenizer_state::cdata_section: to(state::cdata_section); break;
  }
}

void tokenizer::set_last_start_tag(std::string_view name) {
  last_start_tag_storage_.assign(name);
  last_start_tag_ = last_start_tag_storage_;
}

void tokenizer::decide_cdata_after_pending_text() noexcept { cdata_after_text_ = true; }

void tokenizer::append_current(detail::token_text& text) {
  const char* p = input_.data() + cur_;
  if (*p != '\r') {
    text.append_input(p, 1);
  } else if (pos_ - cur_ == 2) {
    text.append_input(p + 1, 1);  // the LF of CR LF
  } else {
    text.push_back('\n');
  }
}

void tokenizer::append_current_lower(detail::token_text& text, int c) {
  if (is_upper(c)) {
    text.push_back(base::to_lower(static_cast<char>(c)));
  } else {
    append_current(text);
  }
}

void tokenizer::emit_input(std::size_t from, std::size_t to_pos) {
  text_.append_input(input_.data() + from, to_pos - from);
}

void tokenizer::start_tag_token(token_type type) {
  tag_type_ = type;
  tag_name_.clear();
  self_closing_ = false;
  attributes_.clear();
  attribute_open_ = false;
}

void tokenizer::start_attribute() {
  finish_attribute();
  attribute_name_.clear();
  attribute_value_.clear();
  attribute_open_ = true;
}

// Repeated names are kept: every attribute of the source reaches the token.
void tokenizer::finish_attribute() {
  if (!attribute_open_) return;
  attributes_.push_back({attribute_name_.finish(texts_), attribute_value_.finish(texts_)});
  attribute_open_ = false;
}

void tokenizer::start_doctype() {
  doctype_name_.clear();
  public_id_.clear();
  system_id_.clear();
  force_quirks_ = false;
  has_doctype_name_ = false;
  has_public_id_ = false;
  has_system_id_ = false;
}

bool tokenizer::appropriate_end_tag() const noexcept {
  return !last_start_tag_.empty() && tag_name_.view() == last_start_tag_;
}

bool tokenizer::input_starts_with_ci(std::size_t at, std::string_view word) const noexcept {
  return base::starts_with_ignoring_case(input_.substr(at), word);
}

// Character data is merged into one token up to the next other token. When
// text is pending, the other token is only noted (`held_`) and built at the
// next call from the fields it was read into, which nothing touches before.

inline token tokenizer::emit_text() {
  std::string_view chars = text_.finish(texts_);
  text_.clear();
  token text;
  text.type = token_type::character;
  text.data = chars;
  return text;
}

token tokenizer::emit_held() {
  const held_token kind = held_;
  held_ = held_token::none;
  switch (kind) {
    case held_token::tag: return tag_token();
    case held_token::comment: return comment_token();
    case held_token::doctype: return doctype_token();
    case held_token::none:
    case held_token::end_of_file: break;
  }
  return token{};
}

// The builders make the token as the returned value itself (no copy).
token tokenizer::tag_token() {
  std::string_view name = tag_name_.finish(texts_);
  if (tag_type_ == token_type::start_tag) last_start_tag_ = name;
  token t;  // named return value: built in place
  t.type = tag_type_;
  t.name = name;
  t.attributes = attributes_;
  t.self_closing = self_closing_;
  return t;
}

token tokenizer::comment_token() {
  token t;
  t.type = token_type::comment;
  t.data = comment_.finish(texts_);
  return t;
}

token tokenizer::doctype_token() {
  token t;
  t.type = token_type::doctype;
  t.has_name = has_doctype_name_;
  t.name = doctype_name_.finish(texts_);
  t.has_public_id = has_public_id_;
  t.public_id = public_id_.finish(texts_);
  t.has_system_id = has_system_id_;
  t.system_id = system_id_.finish(texts_);
  t.force_quirks = force_quirks_;
  return t;
}

token tokenizer::emit_tag() {
  finish_attribute();
  if (text_.empty()) return tag_token();
  held_ = held_token::tag;
  return emit_text();
}

token tokenizer::emit_comment() {
  if (text_.empty()) return comment_token();
  held_ = held_token::comment;
  return emit_text();
}

token tokenizer::emit_doctype() {
  if (text_.empty()) return doctype_token();
  held_ = held_token::doctype;
  return emit_text();
}

// Every later call of next() yields end_of_file; a tag still open is dropped.
token tokenizer::emit_eof() {
  eof_ = true;
  if (text_.empty()) return token{};
  held_ = held_token::end_of_file;
  return emit_text();
}

// The end tag name state of every raw kind. True when the tag is to be
// emitted now.
bool tokenizer::end_tag_name(int c) {
  if (is_whitespace(c) && appropriate_end_tag()) {
    to(state::before_attribute_name);
    return false;
  }
  if (c == '/' && appropriate_end_tag()) {
    to(state::self_closing_start_tag);
    return false;
  }
  if (c == '>' && appropriate_end_tag()) {
    to(state::data);
    return true;
  }
  if (is_alpha(c)) {
    append_current_lower(tag_name_, c);
    return false;
  }
  // "</" and the letters so far (the temporary buffer) go out as text.
  emit_input(mark_, cur_);
  reconsume_raw_text();
  return false;
}

// Back to the text that "</" interrupted, which is not ended there. Escaped
// script data is a raw kind only for its end tags: its own states belong to
// script data, and raw_kind_ says so again.
void tokenizer::reconsume_raw_text() noexcept {
  if (raw_kind_ == raw_kind::script_data_escaped) {
    raw_kind_ = raw_kind::script_data;
    reconsume(state::script_data_escaped);
  } else {
    reconsume(state::raw_data);
  }
}

// At a "<" in escaped script data: the one step where escaped and double
// escaped script data differ.
void tokenizer::escaped_less_than_sign() {
  if (escape_ == script_escape::escaped) {
    mark_ = cur_;  // held back: it may start an end tag
    to(state::script_data_escaped_less_than_sign);
  } else {
    emit_current();
    to(state::script_data_double_escaped_less_than_sign);
  }
}

// At an "&" in an attribute value: the attribute-value reference rule.
void tokenizer::append_attribute_reference() {
  if (const auto ref = detail::decode_attribute_reference(input_.substr(cur_)); ref.consumed != 0) {
    attribute_value_.append(ref.text());
    pos_ = cur_ + ref.consumed;
  } else {
    append_current(attribute_value_);
  }
}

// At the opening quote of a DOCTYPE identifier.
void tokenizer::open_doctype_id(doctype_id_kind kind, char quote) {
  doctype_id_ = kind;
  quote_ = quote;
  if (kind == doctype_id_kind::public_id) {
    has_public_id_ = true;
    public_id_.clear();
  } else {
    has_system_id_ = true;
    system_id_.clear();
  }
  to(state::doctype_id_quoted);
}

// A DOCTYPE that ">" ends before its parts are complete: quirks mode.
token tokenizer::doctype_cut_short() {
  force_quirks_ = true;
  to(state::data);
  return emit_doctype();
}

// A DOCTYPE that the end of the input cuts off: quirks mode, and the end.
token tokenizer::doctype_at_eof() {
  force_quirks_ = true;
  eof_ = true;
  return emit_doctype();
}

token tokenizer::run() {
  const char* const begin = input_.data();
  const char* const end = begin + input_.size();
  // Appends the run of ordinary bytes from pos_ up to `stop` to `text`.
  auto take_run = [&](detail::token_text& text, const char* stop) __attribute__((always_inline)) {
    text.append_input(begin + pos_, static_cast<std::size_t>(stop - (begin + pos_)));
    pos_ = static_cast<std::size_t>(stop - begin);
  };

  for (;;) {
    switch (state_) {
      // § data state
      case state::data: {
        take_run(text_, detail::find_first_of<'<', '&', '\r'>(begin + pos_, end));
        const int c = consume();
        switch (c) {
          case '&':  // U+0026 AMPERSAND (&)
            return_state_ = state::data;
            mark_ = cur_;
            to(state::character_reference);
            break;
          case '<':  // U+003C LESS-THAN SIGN (<)
            mark_ = cur_;
            to(state::tag_open);
            break;
          case k_eof:
            return emit_eof();
          default:  // U+000D CARRIAGE RETURN, as LF; U+0000 NULL is emitted as it is
            emit_current();
            break;
        }
        break;
      }

      // § RCDATA, RAWTEXT and script data states, by raw_kind_
      case state::raw_data: {
        const char* const from = begin + pos_;
        take_run(text_, raw_kind_ == raw_kind::rcdata ? detail::find_first_of<'<', '&', '\r', '\0'>(from, end)
                                                      : detail::find_first_of<'<', '\r', '\0'>(from, end));
        const int c = consume();
        switch (c) {
          case '&':  // U+0026 AMPERSAND (&): a reference in RCDATA only
            if (raw_kind_ == raw_kind::rcdata) {
              return_state_ = state::raw_data;
              mark_ = cur_;
              to(state::character_reference);
            } else {
              emit_current();
            }
            break;
          case '<':  // U+003C LESS-THAN SIGN (<)
            mark_ = cur_;
            to(raw_kind_ == raw_kind::script_data ? state::script_data_less_than_sign : state::raw_less_than_sign);
            break;
          case '\0':  // U+0000 NULL
            text_.append(k_replacement_character);
            break;
          case k_eof:
            return emit_eof();
          default:
            emit_current();
            break;
        }
        break;
      }

      // § PLAINTEXT state
      case state::plaintext: {
        take_run(text_, detail::find_first_of<'\r', '\0'>(begin + pos_, end));
        const int c = consume();
        switch (c) {
          case '\0':  // U+0000 NULL
            text_.append(k_replacement_character);
            break;
          case k_eof:
            return emit_eof();
          default:
            emit_current();
            break;
        }
        break;
      }

      // § tag open state
      case state::tag_open: {
        const int c = consume();
        switch (c) {
          case '!':  // U+0021 EXCLAMATION MARK (!)
            to(state::markup_declaration_open);
            break;
          case '/':  // U+002F SOLIDUS (/)
            to(state::end_tag_open);
            break;
          case '?':  // U+003F QUESTION MARK (?)
            comment_.clear();
            reconsume(state::bogus_comment);
            break;
          case k_eof:
            emit_input(mark_, mark_ + 1);
            return emit_eof();
          default:
            if (is_alpha(c)) {
              start_tag_token(token_type::start_tag);
              reconsume(state::tag_name);
            } else {
              emit_input(mark_, mark_ + 1);
              reconsume(state::data);
            }
            break;
        }
        break;
      }

      // § end tag open state
      case state::end_tag_open: {
        const int c = consume();
        switch (c) {
          case '>':  // U+003E GREATER-THAN SIGN (>)
            to(state::data);
            break;
          case k_eof:
            emit_input(mark_, mark_ + 2);
            return emit_eof();
          default:
            if (is_alpha(c)) {
              start_tag_token(token_type::end_tag);
              reconsume(state::tag_name);
            } else {
              comment_.clear();
              reconsume(state::bogus_comment);
            }
            break;
        }
        break;
      }

      // § tag name state
      case state::tag_name: {
        take_run(tag_name_, detail::find_first_in(begin + pos_, end, k_tag_name_stop));
        const int c = consume();
        switch (c) {
          case '\t':  // U+0009 CHARACTER TABULATION
          case '\n':  // U+000A LINE FEED
          case '\f':  // U+000C FORM FEED
          case ' ':   // U+0020 SPACE
            to(state::before_attribute_name);
            break;
          case '/':  // U+002F SOLIDUS (/)
            to(state::self_closing_start_tag);
            break;
          case '>':  // U+003E GREATER-THAN SIGN (>)
            to(state::data);
            return emit_tag();
          case k_eof:
            return emit_eof();
          default:  // ASCII upper alpha; U+0000 NULL stays NUL in names
            append_current_lower(tag_name_, c);
            break;
        }
        break;
      }

      // § RCDATA less-than sign and RAWTEXT less-than sign states
      case state::raw_less_than_sign: {
        const int c = consume();
        if (c == '/') {  // U+002F SOLIDUS (/)
          to(state::raw_end_tag_open);
        } else {
          emit_input(mark_, mark_ + 1);
          reconsume(state::raw_data);
        }
        break;
      }

      // § RCDATA, RAWTEXT, script data and script data escaped end tag open states
      case state::raw_end_tag_open: {
        const int c = consume();
        if (is_alpha(c)) {
          start_tag_token(token_type::end_tag);
          reconsume(state::raw_end_tag_name);
        } else {
          emit_input(mark_, mark_ + 2);
          reconsume_raw_text();
        }
        break;
      }

      // § the four end tag name states of the same kinds
      case state::raw_end_tag_name: {
        if (end_tag_name(consume())) return emit_tag();
        break;
      }

      // § script data less-than sign state
      case state::script_data_less_than_sign: {
        const int c = consume();
        switch (c) {
          case '/':  // U+002F SOLIDUS (/)
            to(state::raw_end_tag_open);
            break;
          case '!':  // U+0021 EXCLAMATION MARK (!)
            emit_input(mark_, pos_);  // "<!"
            to(state::script_data_escape_start);
            break;
          default:
            emit_input(mark_, mark_ + 1);
            reconsume(state::raw_data);
            break;
        }
        break;
      }

      // § script data escape start state
      case state::script_data_escape_start: {
        const int c = consume();
        if (c == '-') {  // U+002D HYPHEN-MINUS (-)
          emit_current();
          to(state::script_data_escape_start_dash);
        } else {
          reconsume(state::raw_data);
        }
        break;
      }

      // § script data escape start dash state
      case state::script_data_escape_start_dash: {
        const int c = consume();
        if (c == '-') {  // U+002D HYPHEN-MINUS (-)
          emit_current();
          escape_ = script_escape::escaped;
          to(state::script_data_escaped_dash_dash);
        } else {
          reconsume(state::raw_data);
        }
        break;
      }

      // § script data escaped and script data double escaped states, by escape_
      case state::script_data_escaped: {
        take_run(text_, detail::find_first_of<'-', '<', '\r', '\0'>(begin + pos_, end));
        const int c = consume();
        switch (c) {
          case '-':  // U+002D HYPHEN-MINUS (-)
            emit_current();
            to(state::script_data_escaped_dash);
            break;
          case '<':  // U+003C LESS-THAN SIGN (<)
            escaped_less_than_sign();
            break;
          case '\0':  // U+0000 NULL
            text_.append(k_replacement_character);
            break;
          case k_eof:
            return emit_eof();
          default:
            emit_current();
            break;
        }
        break;
      }

      // § script data escaped dash and script data double escaped dash states
      case state::script_data_escaped_dash: {
        const int c = consume();
        switch (c) {
          case '-':  // U+002D HYPHEN-MINUS (-)
            emit_current();
            to(state::script_data_escaped_dash_dash);
            break;
          case '<':  // U+003C LESS-THAN SIGN (<)
            escaped_less_than_sign();
            break;
          case '\0':  // U+0000 NULL
            text_.append(k_replacement_character);
            to(state::script_data_escaped);
            break;
          case k_eof:
            return emit_eof();
          default:
            emit_current();
            to(state::script_data_escaped);
            break;
        }
        break;
      }

      // § script data escaped dash dash and script data double escaped dash
      // dash states
      case state::script_data_escaped_dash_dash: {
        const int c = consume();
        switch (c) {
          case '-':  // U+002D HYPHEN-MINUS (-)
            emit_current();
            break;
          case '<':  // U+003C LESS-THAN SIGN (<)
            escaped_less_than_sign();
            break;
          case '>':  // U+003E GREATER-THAN SIGN (>)
            emit_current();
            to(state::raw_data);
            break;
          case '\0':  // U+0000 NULL
            text_.append(k_replacement_character);
            to(state::script_data_escaped);
            break;
          case k_eof:
            return emit_eof();
          default:
            emit_current();
            to(state::script_data_escaped);
            break;
        }
        break;
      }

      // § script data escaped less-than sign state
      case state::script_data_escaped_less_than_sign: {
        const int c = consume();
        if (c == '/') {  // U+002F SOLIDUS (/)
          raw_kind_ = raw_kind::script_data_escaped;
          to(state::raw_end_tag_open);
        } else if (is_alpha(c)) {
          temporary_buffer_.clear();
          emit_input(mark_, mark_ + 1);
          reconsume(state::script_data_double_escape_start_or_end);
        } else {
          emit_input(mark_, mark_ + 1);
          reconsume(state::script_data_escaped);
        }
        break;
      }

      // § script data double escape start and script data double escape end
      // states: the first is entered while escaped, the second while double
      // escaped; the word "script" toggles between the two.
      case state::script_data_double_escape_start_or_end: {
        const int c = consume();
        if (is_whitespace(c) || c == '/' || c == '>') {
          if (temporary_buffer_ == "script") {
            escape_ = escape_ == script_escape::escaped ? script_escape::double_escaped : script_escape::escaped;
          }
          to(state::script_data_escaped);
          emit_current();
        } else if (is_alpha(c)) {
          temporary_buffer_.push_back(base::to_lower(static_cast<char>(c)));
          emit_current();
        } else {
          reconsume(state::script_data_escaped);
        }
        break;
      }

      // § script data double escaped less-than sign state
      case state::script_data_double_escaped_less_than_sign: {
        const int c = consume();
        if (c == '/') {  // U+002F SOLIDUS (/)
          temporary_buffer_.clear();
          emit_current();
          to(state::script_data_double_escape_start_or_end);
        } else {
          reconsume(state::script_data_escaped);
        }
        break;
      }

      // § before attribute name state
      case state::before_attribute_name: {
        const int c = consume();
        switch (c) {
          case '\t':  // U+0009 CHARACTER TABULATION
          case '\n':  // U+000A LINE FEED
          case '\f':  // U+000C FORM FEED
          case ' ':   // U+0020 SPACE
            break;
          case '/':  // U+002F SOLIDUS (/)
          case '>':  // U+003E GREATER-THAN SIGN (>)
          case k_eof:
            reconsume(state::after_attribute_name);
            break;
          case '=':  // U+003D EQUALS SIGN (=)
            start_attribute();
            append_current(attribute_name_);
            to(state::attribute_name);
            break;
          default:
            start_attribute();
            reconsume(state::attribute_name);
            break;
        }
        break;
      }

      // § attribute name state
      case state::attribute_name: {
        take_run(attribute_name_, detail::find_first_in(begin + pos_, end, k_attribute_name_stop));
        const int c = consume();
        switch (c) {
          case '\t':  // U+0009 CHARACTER TABULATION
          case '\n':  // U+000A LINE FEED
          case '\f':  // U+000C FORM FEED
          case ' ':   // U+0020 SPACE
          case '/':   // U+002F SOLIDUS (/)
          case '>':   // U+003E GREATER-THAN SIGN (>)
          case k_eof:
            reconsume(state::after_attribute_name);
            break;
          case '=':  // U+003D EQUALS SIGN (=)
            to(state::before_attribute_value);
            break;
          default:  // ASCII upper alpha; U+0000 NULL stays NUL in names
            append_current_lower(attribute_name_, c);
            break;
        }
        break;
      }

      // § after attribute name state
      case state::after_attribute_name: {
        const int c = consume();
        switch (c) {
          case '\t':  // U+0009 CHARACTER TABULATION
          case '\n':  // U+000A LINE FEED
          case '\f':  // U+000C FORM FEED
          case ' ':   // U+0020 SPACE
            break;
          case '/':  // U+002F SOLIDUS (/)
            to(state::self_closing_start_tag);
            break;
          case '=':  // U+003D EQUALS SIGN (=)
            to(state::before_attribute_value);
            break;
          case '>':  // U+003E GREATER-THAN SIGN (>)
            to(state::data);
            return emit_tag();
          case k_eof:
            return emit_eof();
          default:
            start_attribute();
            reconsume(state::attribute_name);
            break;
        }
        break;
      }

      // § before attribute value state
      case state::before_attribute_value: {
        const int c = consume();
        switch (c) {
          case '\t':  // U+0009 CHARACTER TABULATION
          case '\n':  // U+000A LINE FEED
          case '\f':  // U+000C FORM FEED
          case ' ':   // U+0020 SPACE
            break;
          case '"':  // U+0022 QUOTATION MARK (")
            quote_ = '"';
            to(state::attribute_value_quoted);
            break;
          case '\'':  // U+0027 APOSTROPHE (')
            quote_ = '\'';
            to(state::attribute_value_quoted);
            break;
          case '>':  // U+003E GREATER-THAN SIGN (>): missing value
            to(state::data);
            return emit_tag();
          default:
            reconsume(state::attribute_value_unquoted);
            break;
        }
        break;
      }

      // § attribute value (double-quoted) and (single-quoted) states
      case state::attribute_value_quoted: {
        const char quote = quote_;  // in a register across the appends
        const char* const from = begin + pos_;
        take_run(attribute_value_, quote == '"' ? detail::find_first_of<'"', '&', '\r'>(from, end)
                                                : detail::find_first_of<'\'', '&', '\r'>(from, end));
        const int c = consume();
        if (c == quote) {  // U+0022 QUOTATION MARK (") or U+0027 APOSTROPHE (')
          to(state::after_attribute_value_quoted);
        } else if (c == '&') {  // U+0026 AMPERSAND (&)
          append_attribute_reference();
        } else if (c == k_eof) {
          return emit_eof();
        } else {  // U+000D CARRIAGE RETURN, as LF
          append_current(attribute_value_);
        }
        break;
      }

      // § attribute value (unquoted) state
      case state::attribute_value_unquoted: {
        take_run(attribute_value_, detail::find_first_in(begin + pos_, end, k_unquoted_value_stop));
        const int c = consume();
        switch (c) {
          case '\t':  // U+0009 CHARACTER TABULATION
          case '\n':  // U+000A LINE FEED
          case '\f':  // U+000C FORM FEED
          case ' ':   // U+0020 SPACE
            to(state::before_attribute_name);
            break;
          case '&':  // U+0026 AMPERSAND (&)
            append_attribute_reference();
            break;
          case '>':  // U+003E GREATER-THAN SIGN (>)
            to(state::data);
            return emit_tag();
          case k_eof:
            return emit_eof();
          default:  // unreachable past the bulk run; kept for safety
            append_current(attribute_value_);
            break;
        }
        break;
      }

      // § after attribute value (quoted) state
      case state::after_attribute_value_quoted: {
        const int c = consume();
        switch (c) {
          case '\t':  // U+0009 CHARACTER TABULATION
          case '\n':  // U+000A LINE FEED
          case '\f':  // U+000C FORM FEED
          case ' ':   // U+0020 SPACE
            to(state::before_attribute_name);
            break;
          case '/':  // U+002F SOLIDUS (/)
            to(state::self_closing_start_tag);
            break;
          case '>':  // U+003E GREATER-THAN SIGN (>)
            to(state::data);
            return emit_tag();
          case k_eof:
            return emit_eof();
          default:
            reconsume(state::before_attribute_name);
            break;
        }
        break;
      }

      // § self-closing start tag state
      case state::self_closing_start_tag: {
        const int c = consume();
        switch (c) {
          case '>':  // U+003E GREATER-THAN SIGN (>)
            self_closing_ = true;
            to(state::data);
            return emit_tag();
          case k_eof:
            return emit_eof();
          default:
            reconsume(state::before_attribute_name);
            break;
        }
        break;
      }

      // § bogus comment state
      case state::bogus_comment: {
        take_run(comment_, detail::find_first_of<'>', '\r', '\0'>(begin + pos_, end));
        const int c = consume();
        switch (c) {
          case '>':  // U+003E GREATER-THAN SIGN (>)
            to(state::data);
            return emit_comment();
          case k_eof:
            eof_ = true;
            return emit_comment();
          case '\0':  // U+0000 NULL
            comment_.append(k_replacement_character);
            break;
          default:
            append_current(comment_);
            break;
        }
        break;
      }

      // § markup declaration open state
      case state::markup_declaration_open: {
        const std::string_view rest = input_.substr(pos_);
        if (rest.starts_with("--")) {
          pos_ += 2;
          comment_.clear();
          to(state::comment_start);
        } else if (input_starts_with_ci(pos_, "doctype")) {
          pos_ += 7;
          to(state::doctype);
        } else if (rest.starts_with("[CDATA[")) {
          // The text before may move the current node (it can reopen
          // formatting elements): it goes out first, and this state is
          // entered again with the answer for the tree after it.
          if (cdata_after_text_ && !text_.empty()) return emit_text();
          pos_ += 7;
          if (cdata_allowed_) {
            to(state::cdata_section);
          } else {
            comment_.clear();
            comment_.append_input(begin + pos_ - 7, 7);
            to(state::bogus_comment);
          }
        } else {
          comment_.clear();
          to(state::bogus_comment);
        }
        break;
      }

      // § comment start state
      case state::comment_start: {
        const int c = consume();
        switch (c) {
          case '-':  // U+002D HYPHEN-MINUS (-)
            to(state::comment_start_dash);
            break;
          case '>':  // U+003E GREATER-THAN SIGN (>): abrupt closing of empty comment
            to(state::data);
            return emit_comment();
          default:
            reconsume(state::comment);
            break;
        }
        break;
      }

      // § comment start dash state
      case state::comment_start_dash: {
        const int c = consume();
        switch (c) {
          case '-':  // U+002D HYPHEN-MINUS (-)
            to(state::comment_end);
            break;
          case '>':  // U+003E GREATER-THAN SIGN (>)
            to(state::data);
            return emit_comment();
          case k_eof:
            eof_ = true;
            return emit_comment();
          default:
            comment_.push_back('-');
            reconsume(state::comment);
            break;
        }
        break;
      }

      // § comment state
      case state::comment: {
        take_run(comment_, detail::find_first_of<'<', '-', '\r', '\0'>(begin + pos_, end));
        const int c = consume();
        switch (c) {
          case '<':  // U+003C LESS-THAN SIGN (<)
            append_current(comment_);
            to(state::comment_less_than_sign);
            break;
          case '-':  // U+002D HYPHEN-MINUS (-)
            to(state::comment_end_dash);
            break;
          case '\0':  // U+0000 NULL
            comment_.append(k_replacement_character);
            break;
          case k_eof:
            eof_ = true;
            return emit_comment();
          default:
            append_current(comment_);
            break;
        }
        break;
      }

      // § comment less-than sign state
      case state::comment_less_than_sign: {
        const int c = consume();
        switch (c) {
          case '!':  // U+0021 EXCLAMATION MARK (!)
            append_current(comment_);
            to(state::comment_less_than_sign_bang);
            break;
          case '<':  // U+003C LESS-THAN SIGN (<)
            append_current(comment_);
            break;
          default:
            reconsume(state::comment);
            break;
        }
        break;
      }

      // § comment less-than sign bang state
      case state::comment_less_than_sign_bang: {
        const int c = consume();
        if (c == '-') {  // U+002D HYPHEN-MINUS (-)
          to(state::comment_less_than_sign_bang_dash);
        } else {
          reconsume(state::comment);
        }
        break;
      }

      // § comment less-than sign bang dash state
      case state::comment_less_than_sign_bang_dash: {
        const int c = consume();
        if (c == '-') {  // U+002D HYPHEN-MINUS (-)
          to(state::comment_less_than_sign_bang_dash_dash);
        } else {
          reconsume(state::comment_end_dash);
        }
        break;
      }

      // § comment less-than sign bang dash dash state
      case state::comment_less_than_sign_bang_dash_dash: {
        // ">" and EOF reconsume in the comment end state; anything else is a
        // nested comment, which goes there too.
        static_cast<void>(consume());
        reconsume(state::comment_end);
        break;
      }

      // § comment end dash state
      case state::comment_end_dash: {
        const int c = consume();
        switch (c) {
          case '-':  // U+002D HYPHEN-MINUS (-)
            to(state::comment_end);
            break;
          case k_eof:
            eof_ = true;
            return emit_comment();
          default:
            comment_.push_back('-');
            reconsume(state::comment);
            break;
        }
        break;
      }

      // § comment end state
      case state::comment_end: {
        const int c = consume();
        switch (c) {
          case '>':  // U+003E GREATER-THAN SIGN (>)
            to(state::data);
            return emit_comment();
          case '!':  // U+0021 EXCLAMATION MARK (!)
            to(state::comment_end_bang);
            break;
          case '-':  // U+002D HYPHEN-MINUS (-)
            comment_.push_back('-');
            break;
          case k_eof:
            eof_ = true;
            return emit_comment();
          default:
            comment_.append("--");
            reconsume(state::comment);
            break;
        }
        break;
      }

      // § comment end bang state
      case state::comment_end_bang: {
        const int c = consume();
        switch (c) {
          case '-':  // U+002D HYPHEN-MINUS (-)
            comment_.append("--!");
            to(state::comment_end_dash);
            break;
          case '>':  // U+003E GREATER-THAN SIGN (>): incorrectly closed comment
            to(state::data);
            return emit_comment();
          case k_eof:
            eof_ = true;
            return emit_comment();
          default:
            comment_.append("--!");
            reconsume(state::comment);
            break;
        }
        break;
      }

      // § DOCTYPE state
      case state::doctype: {
        const int c = consume();
        switch (c) {
          case '\t':  // U+0009 CHARACTER TABULATION
          case '\n':  // U+000A LINE FEED
          case '\f':  // U+000C FORM FEED
          case ' ':   // U+0020 SPACE
            to(state::before_doctype_name);
            break;
          case '>':  // U+003E GREATER-THAN SIGN (>)
            reconsume(state::before_doctype_name);
            break;
          case k_eof:
            start_doctype();
            return doctype_at_eof();
          default:  // missing whitespace before the name
            reconsume(state::before_doctype_name);
            break;
        }
        break;
      }

      // § before DOCTYPE name state
      case state::before_doctype_name: {
        const int c = consume();
        switch (c) {
          case '\t':  // U+0009 CHARACTER TABULATION
          case '\n':  // U+000A LINE FEED
          case '\f':  // U+000C FORM FEED
          case ' ':   // U+0020 SPACE
            break;
          case '\0':  // U+0000 NULL
            start_doctype();
            has_doctype_name_ = true;
            doctype_name_.append(k_replacement_character);
            to(state::doctype_name);
            break;
          case '>':  // U+003E GREATER-THAN SIGN (>)
            start_doctype();
            return doctype_cut_short();
          case k_eof:
            start_doctype();
            return doctype_at_eof();
          default:
            start_doctype();
            has_doctype_name_ = true;
            append_current_lower(doctype_name_, c);
            to(state::doctype_name);
            break;
        }
        break;
      }

      // § DOCTYPE name state
      case state::doctype_name: {
        const int c = consume();
        switch (c) {
          case '\t':  // U+0009 CHARACTER TABULATION
          case '\n':  // U+000A LINE FEED
          case '\f':  // U+000C FORM FEED
          case ' ':   // U+0020 SPACE
            to(state::after_doctype_name);
            break;
          case '>':  // U+003E GREATER-THAN SIGN (>)
            to(state::data);
            return emit_doctype();
          case '\0':  // U+0000 NULL
            doctype_name_.append(k_replacement_character);
            break;
          case k_eof:
            return doctype_at_eof();
          default:
            append_current_lower(doctype_name_, c);
            break;
        }
        break;
      }

      // § after DOCTYPE name state
      case state::after_doctype_name: {
        const int c = consume();
        switch (c) {
          case '\t':  // U+0009 CHARACTER TABULATION
          case '\n':  // U+000A LINE FEED
          case '\f':  // U+000C FORM FEED
          case ' ':   // U+0020 SPACE
            break;
          case '>':  // U+003E GREATER-THAN SIGN (>)
            to(state::data);
            return emit_doctype();
          case k_eof:
            return doctype_at_eof();
          default:
            if (input_starts_with_ci(cur_, "public")) {
              pos_ = cur_ + 6;
              doctype_id_ = doctype_id_kind::public_id;
              to(state::after_doctype_id_keyword);
            } else if (input_starts_with_ci(cur_, "system")) {
              pos_ = cur_ + 6;
              doctype_id_ = doctype_id_kind::system_id;
              to(state::after_doctype_id_keyword);
            } else {
              force_quirks_ = true;
              reconsume(state::bogus_doctype);
            }
            break;
        }
        break;
      }

      // § after DOCTYPE public keyword, after DOCTYPE system keyword,
      // before DOCTYPE public identifier and before DOCTYPE system identifier
      // states, by doctype_id_. After the keyword, white space leads to the
      // "before" state; there it is skipped: the same transition.
      case state::after_doctype_id_keyword:
      case state::before_doctype_id: {
        const int c = consume();
        switch (c) {
          case '\t':  // U+0009 CHARACTER TABULATION
          case '\n':  // U+000A LINE FEED
          case '\f':  // U+000C FORM FEED
          case ' ':   // U+0020 SPACE
            to(state::before_doctype_id);
            break;
          case '"':   // U+0022 QUOTATION MARK (")
          case '\'':  // U+0027 APOSTROPHE (')
            open_doctype_id(doctype_id_, static_cast<char>(c));
            break;
          case '>':  // U+003E GREATER-THAN SIGN (>)
            return doctype_cut_short();
          case k_eof:
            return doctype_at_eof();
          default:
            force_quirks_ = true;
            reconsume(state::bogus_doctype);
            break;
        }
        break;
      }

      // § DOCTYPE public and system identifier (double- and single-quoted) states
      case state::doctype_id_quoted: {
        detail::token_text& id = doctype_id_ == doctype_id_kind::public_id ? public_id_ : system_id_;
        const char* const from = begin + pos_;
        take_run(id, quote_ == '"' ? detail::find_first_of<'"', '>', '\0', '\r'>(from, end)
                                   : detail::find_first_of<'\'', '>', '\0', '\r'>(from, end));
        const int c = consume();
        if (c == quote_) {  // U+0022 QUOTATION MARK (") or U+0027 APOSTROPHE (')
          to(doctype_id_ == doctype_id_kind::public_id ? state::after_doctype_public_identifier
                                                       : state::after_doctype_system_identifier);
        } else if (c == '\0') {  // U+0000 NULL
          id.append(k_replacement_character);
        } else if (c == '>') {  // U+003E GREATER-THAN SIGN (>): abrupt identifier
          return doctype_cut_short();
        } else if (c == k_eof) {
          return doctype_at_eof();
        } else {
          append_current(id);
        }
        break;
      }

      // § after DOCTYPE public identifier and between DOCTYPE public and
      // system identifiers states: white space after the identifier leads
      // to the "between" state, and there it is skipped.
      case state::after_doctype_public_identifier:
      case state::between_doctype_public_and_system_identifiers: {
        const int c = consume();
        switch (c) {
          case '\t':  // U+0009 CHARACTER TABULATION
          case '\n':  // U+000A LINE FEED
          case '\f':  // U+000C FORM FEED
          case ' ':   // U+0020 SPACE
            to(state::between_doctype_public_and_system_identifiers);
            break;
          case '>':  // U+003E GREATER-THAN SIGN (>)
            to(state::data);
            return emit_doctype();
          case '"':   // U+0022 QUOTATION MARK (")
          case '\'':  // U+0027 APOSTROPHE (')
            open_doctype_id(doctype_id_kind::system_id, static_cast<char>(c));
            break;
          case k_eof:
            return doctype_at_eof();
          default:
            force_quirks_ = true;
            reconsume(state::bogus_doctype);
            break;
        }
        break;
      }

      // § after DOCTYPE system identifier state
      case state::after_doctype_system_identifier: {
        const int c = consume();
        switch (c) {
          case '\t':  // U+0009 CHARACTER TABULATION
          case '\n':  // U+000A LINE FEED
          case '\f':  // U+000C FORM FEED
          case ' ':   // U+0020 SPACE
            break;
          case '>':  // U+003E GREATER-THAN SIGN (>)
            to(state::data);
            return emit_doctype();
          case k_eof:
            return doctype_at_eof();
          default:  // unexpected character; the quirks flag stays as it is
            reconsume(state::bogus_doctype);
            break;
        }
        break;
      }

      // § bogus DOCTYPE state
      case state::bogus_doctype: {
        pos_ = static_cast<std::size_t>(detail::find_first_of<'>'>(begin + pos_, end) - begin);
        const int c = consume();
        if (c == '>') {  // U+003E GREATER-THAN SIGN (>)
          to(state::data);
          return emit_doctype();
        }
        eof_ = true;  // only EOF is left
        return emit_doctype();
      }

      // § CDATA section state
      case state::cdata_section: {
        take_run(text_, detail::find_first_of<']', '\r'>(begin + pos_, end));
        const int c = consume();
        switch (c) {
          case ']':  // U+005D RIGHT SQUARE BRACKET (])
            to(state::cdata_section_bracket);
            break;
          case k_eof:
            return emit_eof();
          default:  // U+000D CARRIAGE RETURN, as LF
            emit_current();
            break;
        }
        break;
      }

      // § CDATA section bracket state
      case state::cdata_section_bracket: {
        const int c = consume();
        if (c == ']') {  // U+005D RIGHT SQUARE BRACKET (])
          to(state::cdata_section_end);
        } else {
          text_.push_back(']');
          reconsume(state::cdata_section);
        }
        break;
      }

      // § CDATA section end state
      case state::cdata_section_end: {
        const int c = consume();
        switch (c) {
          case ']':  // U+005D RIGHT SQUARE BRACKET (])
            text_.push_back(']');
            break;
          case '>':  // U+003E GREATER-THAN SIGN (>)
            to(state::data);
            break;
          default:
            text_.append("]]");
            reconsume(state::cdata_section);
            break;
        }
        break;
      }

      // § character reference state (text only; attribute values decode
      // their references in place by their own rule)
      case state::character_reference: {
        const int c = consume();
        if (is_alnum(c)) {
          reconsume(state::named_character_reference);
        } else if (c == '#') {  // U+0023 NUMBER SIGN (#)
          to(state::numeric_character_reference);
        } else {
          emit_input(mark_, mark_ + 1);
          reconsume(return_state_);
        }
        break;
      }

      // § named character reference state
      case state::named_character_reference: {
        const detail::named_match match = detail::longest_named_prefix(input_.substr(pos_));
        if (match.length != 0) {
          pos_ += match.length;
          text_.append(match.value);
          to(return_state_);
        } else {
          emit_input(mark_, mark_ + 1);
          to(state::ambiguous_ampersand);
        }
        break;
      }

      // § ambiguous ampersand state
      case state::ambiguous_ampersand: {
        const int c = consume();
        if (is_alnum(c)) {
          emit_current();
        } else {
          // U+003B SEMICOLON (;) is an unknown named reference; both reconsume.
          reconsume(return_state_);
        }
        break;
      }

      // § numeric character reference state
      case state::numeric_character_reference: {
        character_reference_code_ = 0;
        const int c = consume();
        if (c == 'x' || c == 'X') {  // U+0078 LATIN SMALL LETTER X, U+0058 LATIN CAPITAL LETTER X
          to(state::hexadecimal_character_reference_start);
        } else {
          reconsume(state::decimal_character_reference_start);
        }
        break;
      }

      // § hexadecimal character reference start state
      case state::hexadecimal_character_reference_start: {
        const int c = consume();
        if (hex_digit_value(c) >= 0) {
          reconsume(state::hexadecimal_character_reference);
        } else {
          emit_input(mark_, cur_);  // "&#x" as written
          reconsume(return_state_);
        }
        break;
      }

      // § decimal character reference start state
      case state::decimal_character_reference_start: {
        const int c = consume();
        if (is_digit(c)) {
          reconsume(state::decimal_character_reference);
        } else {
          emit_input(mark_, cur_);  // "&#" as written
          reconsume(return_state_);
        }
        break;
      }

      // § hexadecimal character reference state
      case state::hexadecimal_character_reference: {
        const int c = consume();
        if (const int digit = hex_digit_value(c); digit >= 0) {
          character_reference_code_ =
              std::min(character_reference_code_ * 16 + std::uint32_t(digit), detail::k_code_point_cap);
        } else if (c == ';') {  // U+003B SEMICOLON (;)
          to(state::numeric_character_reference_end);
        } else {  // missing semicolon
          reconsume(state::numeric_character_reference_end);
        }
        break;
      }

      // § decimal character reference state
      case state::decimal_character_reference: {
        const int c = consume();
        if (is_digit(c)) {
          character_reference_code_ =
              std::min(character_reference_code_ * 10 + std::uint32_t(c - '0'), detail::k_code_point_cap);
        } else if (c == ';') {  // U+003B SEMICOLON (;)
          to(state::numeric_character_reference_end);
        } else {  // missing semicolon
          reconsume(state::numeric_character_reference_end);
        }
        break;
      }

      // § numeric character reference end state
      case state::numeric_character_reference_end: {
        char utf8[4];
        const std::size_t n = detail::encode_utf8(detail::numeric_reference_value(character_reference_code_), utf8);
        text_.append({utf8, n});
        to(return_state_);
        break;
      }
    }
  }
}

}  // namespace html
