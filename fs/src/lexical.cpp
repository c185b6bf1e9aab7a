// Pure text operations on paths: clean and dir.

#include <cstddef>

#include "fs/path.h"

namespace fs {

std::string clean(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::string out;
  out.reserve(path.size());
  if (rooted) out += '/';
  // Nothing before `floor` can be taken back by "..": the root, or the run of
  // ".." elements that leads a relative path.
  std::size_t floor = out.size();

  std::size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(i, end - i);
    i = end;

    if (element == ".") continue;
    if (element == "..") {
      if (out.size() > floor) {
        // Drop the last element and the "/" before it (unless that "/" is
        // the root or the floor's end).
        std::size_t cut = out.size();
        while (cut > floor && out[cut - 1] != '/') --cut;
        if (cut > floor) --cut;
        out.resize(cut);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        floor = out.size();
      }
      // At the root nothing goes higher: the ".." vanishes.
      continue;
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out += element;
  }

  if (out.empty()) return ".";
  return out;
}

std::string dir(std::string_view path) {
  const std::size_t last_slash = path.rfind('/');
  if (last_slash == std::string_view::npos) return clean({});
  return clean(path.substr(0, last_slash + 1));
}

}  // namespace fs
