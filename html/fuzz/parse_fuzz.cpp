// Fuzzes the whole parse: any bytes must give a tree that meets the record's
// invariants, and printing it must not fail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "html/parser.h"
#include "html/tree_dump.h"
#include "../tests/tree_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto doc = html::parse(input);
  if (!html::testing::check_invariants(*doc).empty()) std::abort();
  (void)html::dump_tree(*doc);
  return 0;
}
