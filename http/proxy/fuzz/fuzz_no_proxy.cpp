// Parses a no-proxy list and matches one host and port against it. Entries
// are independent, so the whole list must match exactly when one of its
// entries alone does; and ASCII case in the list must not matter. Input:
// list, then "\n" host, then "\n" port.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/proxy/no_proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t first = in.find('\n');
  const std::string_view list = in.substr(0, first);
  std::string_view host;
  std::string_view port = "80";
  if (first != std::string_view::npos) {
    const std::string_view rest = in.substr(first + 1);
    const std::size_t second = rest.find('\n');
    host = rest.substr(0, second);
    if (second != std::string_view::npos) port = rest.substr(second + 1);
  }

  const bool whole = http::proxy::no_proxy_list::parse(list).matches(host, port);

  bool any_entry = false;
  for (std::size_t begin = 0; begin <= list.size();) {
    const std::size_t comma = std::min(list.find(',', begin), list.size());
    any_entry = any_entry || http::proxy::no_proxy_list::parse(list.substr(begin, comma - begin)).matches(host, port);
    begin = comma + 1;
  }
  if (whole != any_entry) std::abort();

  std::string upper(list);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (http::proxy::no_proxy_list::parse(upper).matches(host, port) != whole) std::abort();
  return 0;
}
