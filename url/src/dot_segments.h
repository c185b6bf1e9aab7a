#pragma once
/// \file
/// Dot-segment removal, done in place inside the text being built.

#include <cstddef>
#include <string>

namespace url::detail {

/// Removes the dot segments of the text T held in `buf[from + 1, buf.size())`
/// and leaves the result in `buf[from, ...)`, shrinking `buf` to fit. The byte
/// at `buf[from]` is scratch space: the result may be one byte longer than T
/// (T = "g" gives "/g"). Only "." and ".." as written count; ".." never climbs
/// above the root. An empty T gives an empty result. Allocates nothing.
void remove_dot_segments_in_place(std::string& buf, std::size_t from);

}  // namespace url::detail
