#include "html/record_fields.h"

#include <ostream>
#include <stdexcept>

namespace html {

namespace {

// Index = the code of `record_ns`; 0 is the empty (HTML) namespace.
constexpr std::string_view k_namespace_names[] = {"", "svg", "math", "xlink", "xml", "xmlns"};

}  // namespace

record_ns& record_ns::operator=(std::string_view s) {
  for (std::size_t i = 0; i < std::size(k_namespace_names); ++i) {
    if (k_namespace_names[i] == s) {
      code_ = static_cast<std::uint8_t>(i);
      return *this;
    }
  }
  throw std::invalid_argument("not a namespace of the record");
}

record_ns::operator std::string_view() const noexcept { return k_namespace_names[code_]; }

std::ostream& operator<<(std::ostream& os, const record_text& t) { return os << static_cast<std::string_view>(t); }
std::ostream& operator<<(std::ostream& os, record_ns ns) { return os << static_cast<std::string_view>(ns); }

}  // namespace html
