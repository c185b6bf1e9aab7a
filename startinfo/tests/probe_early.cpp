// Static initialisers in a file of their own, run in the order written: the
// first acts like program code that changes the directory and environment,
// the second reads the start path. Neither may influence or miss what was
// captured, because the capture runs before every ordinary initialiser.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "startinfo/startinfo.h"

bool probe_moved_early = [] {
  const bool moved = ::chdir("/") == 0;
  return ::setenv("PROBE_EARLY", "changed by an initialiser", 1) == 0 && moved;
}();

std::string probe_early_start_path = std::string(startinfo::start_path());
