// Reports what the process was started with, one "key=value" line each, for
// the startinfo tests:
//   moved_early=1  (an initialiser changed directory and environment)
//   start_path=<start path>
//   early_start_path=<start path as seen by a static initialiser>
//   cwd=<directory>  or  cwd_error=<error text>
//   env:<NAME>=<value>   for each NAME given as an argument; the variable is
//                        changed first, to show the value read is the one
//                        captured at start.

#include <cstdlib>
#include <iostream>
#include <string>

#include "startinfo/startinfo.h"

extern bool probe_moved_early;
extern std::string probe_early_start_path;

int main(int argc, char** argv) {
  std::cout << "moved_early=" << probe_moved_early << '\n';
  std::cout << "start_path=" << startinfo::start_path() << '\n';
  std::cout << "early_start_path=" << probe_early_start_path << '\n';
  const base::result<std::string>& cwd = startinfo::start_working_directory();
  if (cwd.ok()) {
    std::cout << "cwd=" << *cwd << '\n';
  } else {
    std::cout << "cwd_error=" << cwd.error().message << '\n';
  }
  for (int i = 1; i < argc; ++i) {
    ::setenv(argv[i], "changed after start", 1);
    std::cout << "env:" << argv[i] << '=' << startinfo::getenv(argv[i]) << '\n';
  }
  return 0;
}
