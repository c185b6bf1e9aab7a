// Symbolic-link resolution, walked element by element without recursion:
// a link's target is spliced in front of what is left of the path. A path
// that the kernel can show to hold no link at all skips the walk.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "eval_symlinks_internal.h"
#include "base/errno_text.h"
#include "fs/path.h"

namespace fs {
namespace {

// Where the last element of `dest` starts: just after its last "/" at or
// beyond `root_len`, or at `root_len` itself.
std::size_t last_element_start(const std::string& dest, std::size_t root_len) {
  const std::size_t slash = dest.rfind('/');
  if (slash == std::string::npos || slash < root_len) return root_len;
  return slash + 1;
}

// `dest` without its last element (and the "/" before it).
void drop_last_element(std::string& dest, std::size_t root_len) {
  const std::size_t start = last_element_start(dest, root_len);
  dest.resize(start > root_len ? start - 1 : root_len);
}

base::error failure(std::string_view op, const std::string& path, int code) {
  std::string what(op);
  what += ' ';
  what += path;
  return base::errno_error(std::move(what), code);
}

base::result<struct stat> lstat_entry(const std::string& path) {
  // The system would read the text only up to the NUL and name another entry.
  if (path.find('\0') != std::string::npos) return failure("lstat", path, EINVAL);
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return failure("lstat", path, errno);
  return st;
}

base::result<std::string> read_link(const std::string& path, const struct stat& st) {
  // st_size is the target's length for ordinary links, 0 for some virtual
  // ones; the buffer grows until the target fits with a byte to spare.
  std::size_t capacity = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256;
  std::string target;
  while (true) {
    target.resize(capacity);
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return failure("readlink", path, errno);
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      return target;
    }
    capacity *= 2;
  }
}

}  // namespace

base::result<std::string> eval_symlinks(std::string_view path) {
  if (resolves_without_links(path)) return clean(path);
  return walk_symlinks(path);
}

base::result<std::string> walk_symlinks(std::string_view path, walk_observer* observer) {
  // `walk[pos..]` is what is left to walk; `dest` the result so far, whose
  // first `root_len` bytes ("/" or nothing) no ".." can remove.
  std::string walk(path);
  std::size_t pos = 0;
  std::string dest = (!walk.empty() && walk.front() == '/') ? "/" : "";
  std::size_t root_len = dest.size();
  int links_followed = 0;

  while (pos < walk.size()) {
    while (pos < walk.size() && walk[pos] == '/') ++pos;
    if (pos == walk.size()) break;
    std::size_t end = walk.find('/', pos);
    if (end == std::string::npos) end = walk.size();
    const std::string_view element = std::string_view(walk).substr(pos, end - pos);

    if (element == ".") {
      pos = end;
      continue;
    }
    if (element == "..") {
      const std::size_t start = last_element_start(dest, root_len);
      if (dest.size() > root_len && std::string_view(dest).substr(start) != "..") {
        drop_last_element(dest, root_len);
      } else if (root_len == 0) {
        // A relative result with nothing to take back keeps the "..".
        if (!dest.empty()) dest += '/';
        dest += "..";
      }
      pos = end;
      continue;
    }

    if (!dest.empty() && dest.back() != '/') dest += '/';
    dest += element;

    if (observer && !observer->before_examining(dest)) return base::error{""};
    base::result<struct stat> st = lstat_entry(dest);
    if (!st) return std::move(st).error();

    if (!S_ISLNK(st->st_mode)) {
      if (!S_ISDIR(st->st_mode) && end < walk.size()) {
        return base::error{dest + ": not a directory"};
      }
      pos = end;
      continue;
    }

    if (++links_followed > k_max_links_followed) return base::error{"too many links"};
    base::result<std::string> target = read_link(dest, *st);
    if (!target) return std::move(target).error();

    if (!target->empty() && target->front() == '/') {
      dest.assign(1, '/');
      root_len = 1;
    } else {
      drop_last_element(dest, root_len);
    }
    walk = *target + walk.substr(end);
    pos = 0;
  }
  return clean(dest);
}

}  // namespace fs
