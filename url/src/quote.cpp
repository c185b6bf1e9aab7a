#include "printable.h"
#include "url/url.h"
#include "utf8.h"
#include "byte_classes.h"

namespace url {
namespace {

void append_hex(std::string& out, char32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(detail::k_lower_hex[(value >> shift) & 0xF]);
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  while (!text.empty()) {
    const detail::decoded_char ch = detail::decode_utf8(text);
    if (ch.length == 0) {
      out += "\\x";
      append_hex(out, static_cast<unsigned char>(text.front()), 2);
      text.remove_prefix(1);
      continue;
    }
    const char32_t cp = ch.value;
    if (cp == '"' || cp == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
    } else if (detail::is_printable(cp)) {
      out.append(text.substr(0, ch.length));
    } else {
      switch (cp) {
        case U'\a': out += "\\a"; break;
        case U'\b': out += "\\b"; break;
        case U'\f': out += "\\f"; break;
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\t': out += "\\t"; break;
        case U'\v': out += "\\v"; break;
        default:
          if (cp < 0x20 || cp == 0x7F) {
            out += "\\x";
            append_hex(out, cp, 2);
          } else if (cp < 0x10000) {
            out += "\\u";
            append_hex(out, cp, 4);
          } else {
            out += "\\U";
            append_hex(out, cp, 8);
          }
      }
    }
    text.remove_prefix(ch.length);
  }
  out.push_back('"');
  return out;
}

}  // namespace url
