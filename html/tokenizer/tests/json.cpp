/*
 * Turns JSON text into a tree of values in one pass without recursion: a loop reads one value at a
 * time and keeps the open arrays and objects on its own stack. The reading helpers share a single
 * offset into the text, which moves forward except for a step back after an unpaired surrogate
 * escape. The first error ends the parse and reports that offset.
 */
#include "json.h"

#include <cstdlib>

namespace json {

// Searches in source order, so of two members with the same name the first is returned. The
// pointer leads into `items` and holds only while that vector is unchanged.
const value* value::find(std::string_view key) const {
  if (type != kind::object) return nullptr;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return &items[i];
  }
  return nullptr;
}

// Picks the shortest form that holds `cp`: 0x20AC is below 0x10000 and becomes E2 82 AC.
// Surrogates get no special case, so 0xD800 becomes ED A0 80. `cp` must not exceed 0x10FFFF.
void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {

// Keeps a view of the text, which must outlive the parser; the values it builds own their strings.
class parser {
 public:
  explicit parser(std::string_view text) : s_(text) {}

  base::result<value> run() {
    value root;
    // Containers being filled, innermost last. Each is the last element of
    // its parent, which gains no element while it is open, so the pointers
    // stay valid.
    std::vector<value*> open;
    bool want_key = false;  // inside an object, before a member name
    value* slot = &root;    // where the next value goes
    for (;;) {
      skip_space();
      if (!open.empty()) {
        value& top = *open.back();
        const bool first = top.type == value::kind::array ? top.items.empty() : top.keys.empty();
        const char close = top.type == value::kind::array ? ']' : '}';
        if (peek() == close) {
          ++i_;
          open.pop_back();
          if (open.empty()) break;
          continue;
        }
        // The closing bracket was tested before the comma, so a comma must be followed by another
        // element: `[1,]` fails at the `]`.
        if (!first) {
          if (peek() != ',') return fail("expected ','");
          ++i_;
          skip_space();
        }
        if (top.type == value::kind::object) {
          want_key = true;
        }
        if (want_key) {
          if (peek() != '"') return fail("expected member name");
          std::string key;
          if (!read_string(key)) return fail("bad string");
          skip_space();
          if (peek() != ':') return fail("expected ':'");
          ++i_;
          skip_space();
          top.keys.push_back(std::move(key));
          want_key = false;
        }
        // A member's name went into `keys` just above, so in an object both lists grow together
        // and one index serves both.
        top.items.emplace_back();
        slot = &top.items.back();
      }
      const char c = peek();
      if (c == '{' || c == '[') {
        ++i_;
        slot->type = c == '{' ? value::kind::object : value::kind::array;
        open.push_back(slot);
        // The contents are read by later passes, which find this container on top of `open`.
        continue;
      }
      if (c == '"') {
        slot->type = value::kind::string;
        if (!read_string(slot->text)) return fail("bad string");
      } else if (s_.substr(i_).starts_with("true")) {
        slot->type = value::kind::boolean;
        slot->boolean = true;
        i_ += 4;
      } else if (s_.substr(i_).starts_with("false")) {
        slot->type = value::kind::boolean;
        i_ += 5;
      } else if (s_.substr(i_).starts_with("null")) {
        i_ += 4;
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        // strtod needs a terminated string, hence the copy. If the number runs to the end of the
        // text, the search gives npos and substr cuts the oversized length to what is left.
        const std::string digits(s_.substr(i_, s_.find_first_not_of("+-0123456789.eE", i_) - i_));
        slot->type = value::kind::number;
        slot->number = std::strtod(digits.c_str(), nullptr);
        i_ += digits.size();
      } else {
        return fail("unexpected character");
      }
      // A value with no container around it is the whole document.
      if (open.empty()) break;
    }
    skip_space();
    if (i_ != s_.size()) return fail("trailing data");
    return root;
  }

 private:
  // Gives NUL at the end of the text, which matches no token, so callers need no bounds check.
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  void skip_space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }
  base::error fail(const char* why) const { return base::error("json at " + std::to_string(i_) + ": " + why); }

  // On failure `i_` may already be past some digits; a caller that wants to go on must restore it.
  bool read_hex4(unsigned& out) {
    if (i_ + 4 > s_.size()) return false;
    out = 0;
    for (int k = 0; k < 4; ++k) {
      const char h = s_[i_++];
      out <<= 4;
      if (h >= '0' && h <= '9') out |= unsigned(h - '0');
      else if (h >= 'a' && h <= 'f') out |= unsigned(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') out |= unsigned(h - 'A' + 10);
      else return false;
    }
    return true;
  }

  // Expects `i_` at the opening quote and leaves it after the closing one. Returns false on an
  // unknown escape or when the text ends first.
  bool read_string(std::string& out) {
    ++i_;  // opening quote
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          unsigned cp = 0;
          if (!read_hex4(cp)) return false;
          // A high surrogate escape followed by a low one is one code point.
          if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(i_).starts_with("\\u")) {
            const std::size_t save = i_;
            i_ += 2;
            unsigned low = 0;
            if (read_hex4(low) && low >= 0xDC00 && low <= 0xDFFF) {
              // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              // The second escape is no low surrogate, so the main loop reads it again on its own.
              i_ = save;
            }
          }
          append_utf8(out, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

base::result<value> parse(std::string_view text) { return parser(text).run(); }

}  // namespace json
