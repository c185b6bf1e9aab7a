#pragma once
// Runs a function in a forked child and collects what it writes on its
// standard output.

#include <functional>
#include <string>

namespace startinfo_test {

struct child_outcome {
  std::string output;  // everything the child wrote on descriptor 1
  int exit_status = -1;  // -1 when it did not exit normally
};

/// Forks; the child runs `body` with its standard output on a pipe, then
/// ends with `_exit` of what `body` returned. `body` may exec instead.
child_outcome run_in_child(const std::function<int()>& body);

}  // namespace startinfo_test
