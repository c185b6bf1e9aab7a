/*
 * Turns each three bytes into a 24-bit number and writes it as four 6-bit alphabet indexes,
 * padding a short last group.
 */
#include "http/proxy/base64.h"

namespace http::proxy {

std::string base64(std::string_view bytes) {
  static constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  // Without the unsigned char step, bytes from 0x80 up could sign-extend over their neighbours'
  // bits.
  auto at = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += k_alphabet[v >> 18 & 63];
    out += k_alphabet[v >> 12 & 63];
    out += k_alphabet[v >> 6 & 63];
    out += k_alphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // Missing bytes count as zero bits: a lone "M" (0x4D) gives indexes 19 and 16, hence "TQ==".
  const unsigned v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
  out += k_alphabet[v >> 18 & 63];
  out += k_alphabet[v >> 12 & 63];
  out += rest == 2 ? k_alphabet[v >> 6 & 63] : '=';
  out += '=';
  return out;
}

}  // namespace http::proxy
