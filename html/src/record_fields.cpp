/*
 * Prints record text and namespace fields by converting each to a string_view first.
 */
#include "html/record_fields.h"

#include <ostream>

namespace html {

std::ostream& operator<<(std::ostream& os, const record_text& t) { return os << static_cast<std::string_view>(t); }
std::ostream& operator<<(std::ostream& os, record_ns ns) { return os << static_cast<std::string_view>(ns); }

}  // namespace html
