#include "base/errno_text.h"

#include <cerrno>
#include <string_view>
#include <utility>

namespace base {
namespace {
#include "errno_table.inc"
}  // namespace

std::string errno_text(int code) {
  if (code > 0 && code <= k_errno_last_code && !k_errno_texts[code].empty()) {
    return std::string(k_errno_texts[code]);
  }
  return "errno " + std::to_string(code);
}

error errno_error(std::string what, int code) {
  what += ": ";
  what += errno_text(code);
  error e(std::move(what));
  if (code == EMFILE || code == ENFILE) e.cause = error_cause::out_of_descriptors;
  return e;
}

}  // namespace base
