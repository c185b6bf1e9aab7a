// Fuzzes the whole parse: any bytes must give a tree that meets the record's
// invariants, and printing it must not fail; a reused parser must build the
// same tree.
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
  // A parser kept across inputs, as a crawler keeps one, builds the same
  // tree: nothing of an earlier document may leak into a later one.
  static html::parser reused;
  if (html::dump_tree(*reused.parse(input)) != html::dump_tree(*doc)) std::abort();
  return 0;
}
