#include "percent.h"

#include "byte_classes.h"
#include "url/url.h"

namespace url::detail {
namespace {

base::error escape_error(std::string_view escape) {
  return base::error{"invalid URL escape " + quote(escape)};
}

// The bytes that the zone rule lets an escape stand for: "%" itself, the
// blank, and anything that could have been written raw in a host.
bool zone_accepts(unsigned char decoded) noexcept {
  return decoded == '%' || decoded == ' ' || (decoded < 0x80 && has_class(static_cast<char>(decoded), k_host_keep));
}

}  // namespace

base::result<void> check_decoding(std::string_view text, decoding mode) {
  const bool hostlike = mode != decoding::general;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !has_class(text[i + 1], k_hex_digit) || !has_class(text[i + 2], k_hex_digit)) {
        return escape_error(text.substr(i, 3));
      }
      const unsigned value = hex_value(text[i + 1]) << 4 | hex_value(text[i + 2]);
      const bool is_percent = value == '%';
      switch (mode) {
        case decoding::general:
          break;
        case decoding::host:
          // Only non-ASCII bytes and "%" may be escaped in a host.
          if (value < 0x80 && !is_percent) return escape_error(text.substr(i, 3));
          break;
        case decoding::zone:
          if (!zone_accepts(static_cast<unsigned char>(value))) return escape_error(text.substr(i, 3));
          break;
      }
      i += 3;
      continue;
    }
    if (hostlike && static_cast<unsigned char>(c) < 0x80 && !has_class(c, k_host_keep)) {
      return base::error{"invalid character " + quote(text.substr(i, 1)) + " in host name"};
    }
    ++i;
  }
  return {};
}

void append_decoded(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) << 4 | hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
}

namespace {

inline void append_one_encoded(std::string& out, char c, std::uint16_t keep) {
  if (has_class(c, keep)) {
    out.push_back(c);
    return;
  }
  const auto b = static_cast<unsigned char>(c);
  const char escape[3] = {'%', k_upper_hex[b >> 4], k_upper_hex[b & 0xF]};
  out.append(escape, 3);
}

}  // namespace

void append_encoded(std::string& out, std::string_view decoded, std::uint16_t keep) {
  // Runs of bytes that stay go out in one append.
  std::size_t run = 0;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    if (has_class(decoded[i], keep)) continue;
    out.append(decoded.substr(run, i - run));
    append_one_encoded(out, decoded[i], keep);
    run = i + 1;
  }
  out.append(decoded.substr(run));
}

void append_reencoded(std::string& out, std::string_view escaped, std::uint16_t keep) {
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    char c = escaped[i];
    if (c == '%') {
      c = static_cast<char>(hex_value(escaped[i + 1]) << 4 | hex_value(escaped[i + 2]));
      i += 2;
    }
    append_one_encoded(out, c, keep);
  }
}

bool reencodes_to_itself(std::string_view escaped, std::uint16_t keep) noexcept {
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c != '%') {
      if (!has_class(c, keep)) return false;  // a raw byte that the rule would escape
      continue;
    }
    // An escape survives only when its byte must be escaped and its digits
    // are already upper case.
    const char hi = escaped[i + 1];
    const char lo = escaped[i + 2];
    const char value = static_cast<char>(hex_value(hi) << 4 | hex_value(lo));
    if (has_class(value, keep)) return false;
    const auto b = static_cast<unsigned char>(value);
    if (hi != k_upper_hex[b >> 4] || lo != k_upper_hex[b & 0xF]) return false;
    i += 2;
  }
  return true;
}

}  // namespace url::detail
