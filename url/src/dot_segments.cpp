#include "dot_segments.h"

#include <cstring>
#include <string_view>

namespace url::detail {

// The output is written behind the read position: each segment read has
// consumed its own bytes and the "/" that ends it, while the output grows by
// at most the segment and one "/" (the scratch byte pays for the leading "/"),
// so the write position never passes the read position.
void remove_dot_segments_in_place(std::string& buf, std::size_t from) {
  const std::size_t end = buf.size();
  if (end == from + 1) {
    buf.resize(from);
    return;
  }
  char* const data = buf.data();
  std::size_t read = from + 1;
  std::size_t write = from;
  data[write++] = '/';
  bool at_start = true;
  bool last_was_dot = false;
  for (;;) {
    const void* found = std::memchr(data + read, '/', end - read);
    const std::size_t slash = found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : end;
    const std::string_view segment(data + read, slash - read);
    last_was_dot = segment == "." || segment == "..";
    if (segment == ".") {
      at_start = false;
    } else if (segment == "..") {
      // Drop the last output segment: cut the output after its first byte
      // back to its last "/".
      const std::string_view tail(data + from + 1, write - (from + 1));
      const std::size_t last = tail.rfind('/');
      if (last == std::string_view::npos) {
        write = from + 1;
        at_start = true;
      } else {
        write = from + 1 + last;
      }
    } else {
      if (!at_start) data[write++] = '/';
      std::memmove(data + write, data + read, segment.size());
      write += segment.size();
      at_start = false;
    }
    if (slash == end) break;
    read = slash + 1;
  }
  if (last_was_dot) data[write++] = '/';
  buf.resize(write);
  // The output began with a "/" of its own; a path that already began with
  // one must not get two.
  if (write - from > 1 && buf[from + 1] == '/') buf.erase(from, 1);
}

}  // namespace url::detail
