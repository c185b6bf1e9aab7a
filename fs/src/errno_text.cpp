/*
 * Looks up an error code's reason text in a table, giving "errno N" for codes without one.
 */
#include "fs/errno_text.h"

#include <string_view>

namespace fs {
namespace {
#include "errno_table.inc"
}  // namespace

std::string errno_text(int code) {
  if (code > 0 && code <= k_errno_last_code && !k_errno_texts[code].empty()) {
    return std::string(k_errno_texts[code]);
  }
  return "errno " + std::to_string(code);
}

}  // namespace fs
