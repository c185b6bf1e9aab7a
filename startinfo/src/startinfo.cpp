// The values captured at start, and the constructor that captures them.
//
// The accessors live in this file together with the constructor, so any
// program that reads a value also links the capture.

#include <unistd.h>

#include "startinfo/startinfo.h"

namespace startinfo {
namespace {

struct captured {
  std::string start_path;
  base::result<std::string> working_directory;
  std::vector<std::string> environment;
};

// Built on first use, which the constructor below makes happen before any
// ordinary static initialiser; a namespace-scope object would instead be
// initialised (and overwritten) in the default, later phase. Never destroyed,
// so readers running during static destruction still find it.
const captured& values() {
  static const captured& v = *new captured{
      detail::capture_start_path(),
      detail::capture_working_directory(),
      detail::capture_environment(environ),
  };
  return v;
}

// Priority 101 is the earliest one open to programs (0-100 belong to the
// implementation), so this runs before every default-priority initialiser.
__attribute__((constructor(101))) void capture_at_start() { (void)values(); }

}  // namespace

std::string_view start_path() noexcept { return values().start_path; }

const base::result<std::string>& start_working_directory() noexcept {
  return values().working_directory;
}

std::string_view getenv(std::string_view name) noexcept {
  return detail::find_variable(values().environment, name);
}

}  // namespace startinfo
