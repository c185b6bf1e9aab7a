// html-tree: reads an HTML document from standard input and prints its tree
// in the conformance suite's text form (see html/tree_dump.h).
#include <cstdio>
#include <string>

#include "html/parser.h"
#include "html/tree_dump.h"

int main() {
  std::string input;
  char buf[64 * 1024];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, stdin)) > 0) input.append(buf, n);
  if (std::ferror(stdin)) {
    std::fputs("html-tree: error reading standard input\n", stderr);
    return 1;
  }
  std::string tree = html::dump_tree(*html::parse(input));
  std::fwrite(tree.data(), 1, tree.size(), stdout);
  return std::ferror(stdout) ? 1 : 0;
}
