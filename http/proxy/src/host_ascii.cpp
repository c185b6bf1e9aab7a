#include "http/proxy/host_ascii.h"

#include <idn2.h>

#include <memory>

namespace http::proxy {
namespace {

// Non-transitional: "ß" and final "ς" are letters of registered names of
// their own today (faß.de is xn--fa-hia.de), so mapping them to "ss" and "σ"
// would compare against another domain. No STD3 rules: this library then
// deletes "_" from labels instead of refusing them, so "a_b.bücher.de" would
// become the different name "ab.xn--bcher-kva.de".
constexpr int k_idna_flags = IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL;

}  // namespace

std::string host_ascii(std::string_view host) {
  bool ascii = true;
  for (char c : host) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  std::string input(host);
  if (ascii || input.find('\0') != std::string::npos) return input;
  char* out = nullptr;
  const int rc = idn2_to_ascii_8z(input.c_str(), &out, k_idna_flags);
  std::unique_ptr<char, decltype(&idn2_free)> owned(out, &idn2_free);
  if (rc != IDN2_OK || out == nullptr) return input;
  return std::string(out);
}

}  // namespace http::proxy
