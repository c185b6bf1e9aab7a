// The kernel's own lookup with every symbolic link refused: one system call
// (and a close) for the whole path instead of one lstat per element.

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include "eval_symlinks_internal.h"

namespace fs {
namespace {

// Below this many elements the lstat walk costs no more than the lookup.
constexpr std::size_t k_min_elements = 2;

std::size_t element_count(std::string_view path) noexcept {
  std::size_t n = 0;
  bool in_element = false;
  for (const char c : path) {
    if (c == '/') {
      in_element = false;
    } else if (!in_element) {
      in_element = true;
      ++n;
    }
  }
  return n;
}

// Set once the kernel has said it lacks openat2 (or a filter forbids it):
// a fact of the system, not of the file system, so it is safe to keep.
bool lookup_unavailable = false;

}  // namespace

bool resolves_without_links(std::string_view path) noexcept {
  if (lookup_unavailable || path.empty() || element_count(path) < k_min_elements) return false;
  if (path.find('\0') != std::string_view::npos) return false;
  std::string name;
  try {
    name.assign(path);
  } catch (...) {
    return false;
  }
  // O_PATH: no permission on the entry itself is needed, as for lstat;
  // RESOLVE_NO_SYMLINKS refuses a link anywhere, the last element included;
  // a trailing "/" makes the kernel require a directory, as the walk does.
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, AT_FDCWD, name.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOSYS || errno == EPERM) lookup_unavailable = true;
    return false;
  }
  ::close(static_cast<int>(fd));
  return true;
}

}  // namespace fs
