// The link-file save on its own, for tests that change the file system
// between two saves. The crawler's source is compiled in without its entry
// point; built twice, once as the crawler is and once with every save
// worked out anew (CRAWLER_LITERAL_LINK_FILE).
//
// Reads commands from standard input, one per line:
//   s TEXT   saves TEXT as a link, within the current `a` element
//   e        ends the current element: its handles are released
// After each command it writes the line "." on standard output, after
// whatever the save printed. At the end of input it writes
// "anew N" on standard error: how many saves worked everything out anew.

// The walk and the crawl step are compiled in but not driven here.
#pragma GCC diagnostic ignored "-Wunused-function"
#include "../main.cpp"  // NOLINT(bugprone-suspicious-include): the crawler's one source file, without its entry point

#include <iostream>
#include <memory>
#include <string>

int main() {
  auto element = std::make_unique<release_list>();
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.starts_with("s ")) {
      saveLink(line.substr(2), *element);
    } else if (line == "e") {
      element = std::make_unique<release_list>();
    }
    output::print_line({"."});
  }
  element.reset();
  output::write_all(2, "anew " + std::to_string(the_kept_link_file().saves_worked_out()) + "\n");
  return 0;
}
