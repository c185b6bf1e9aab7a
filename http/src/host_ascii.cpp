/*
 * Turns a non-ASCII host name into its ASCII lookup form through libidn2, and gives the input back
 * when that cannot be done.
 */
#include "src/host_ascii.h"

#include <cstdlib>
#include <idn2.h>
#include <memory>

namespace http::detail {

std::string host_ascii(std::string_view host) {
  bool ascii = true;
  for (char c : host) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(host);
  const std::string input(host);
  if (input.find('\0') != std::string::npos) return input;  // not a name the library can take
  char* out = nullptr;
  int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(input.c_str()), reinterpret_cast<uint8_t**>(&out),
                          IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
  if (rc != IDN2_OK || out == nullptr) return input;
  // The library allocated out, so idn2_free has to release it, even if copying the string throws.
  std::unique_ptr<char, decltype(&idn2_free)> owned(out, &idn2_free);
  return std::string(out);
}

}  // namespace http::detail
