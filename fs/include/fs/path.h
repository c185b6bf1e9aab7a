#pragma once
/// \file
/// Path texts: lexical cleaning, the directory part, and symbolic-link
/// resolution.
///
/// Paths are byte strings with "/" as the only separator; no encoding is
/// assumed and no byte other than "/" is special. Nothing here recurses, and
/// nothing throws except on allocation failure.

#include <string>
#include <string_view>

#include "base/result.h"

namespace fs {

/// The shortest path text that names the same entry as `path` by pure text
/// rules (the file system is not consulted):
///  1. each run of "/" becomes one "/";
///  2. each "." element is removed;
///  3. each ".." element is removed together with the element before it,
///     when that element is not "..";
///  4. ".." elements at the start of a rooted path are removed;
///  5. ".." elements at the start of a relative path remain;
///  6. the result ends in "/" only when it is the root "/";
///  7. an empty result becomes ".".
/// Allocates the returned string; never fails. Linear in `path.size()`.
[[nodiscard]] std::string clean(std::string_view path);

/// The directory part of `path`: `path` up to and including its last "/"
/// (the empty text when there is none), then `clean`ed. So "/a/b/c" gives
/// "/a/b", "/c" gives "/", "c" and "" give ".". Allocates; never fails.
[[nodiscard]] std::string dir(std::string_view path);

/// Resolves every symbolic link in `path`, element by element from the left,
/// and returns the cleaned result.
///
/// The result starts as "/" for a rooted `path`, else empty. "." elements are
/// skipped; ".." drops the result's last element (textually, after any link
/// before it was resolved), changes nothing at the root, and is kept in a
/// relative result with nothing left to drop. Any other element is appended
/// and the entry now named is examined with lstat (not followed): a link's
/// target followed by the rest of `path` becomes what is left to walk; an
/// absolute target restarts the result at "/", a relative one replaces the
/// link's element. "" gives ".", "/" gives "/", and a relative `path` gives a
/// relative result unless a link target is absolute.
///
/// Errors (the message is the whole text):
///  - `lstat P: <reason>` when the entry P (the result so far) is missing or
///    cannot be examined; `<reason>` is `errno_text` of the failure;
///  - `readlink P: <reason>` when the target of link P cannot be read;
///  - `P: not a directory` when P is neither a link nor a directory and
///    anything is left to walk after it (more elements or a trailing "/");
///  - `lstat P: invalid argument` when P holds a NUL byte (no system call
///    can name it);
///  - `too many links` when more than `k_max_links_followed` links would be
///    followed.
/// Allocates. A path of two or more elements is first looked up whole by the
/// kernel with links refused (openat2, O_PATH): when that succeeds, no
/// element is a link and the result is `clean(path)`, which the walk would
/// give too. Otherwise (or when the lookup fails in any way) it walks: one
/// lstat per element and one readlink per link.
[[nodiscard]] base::result<std::string> eval_symlinks(std::string_view path);

/// The most links one `eval_symlinks` call follows before it gives up: the
/// bound that turns a link loop into an error instead of an endless walk.
inline constexpr int k_max_links_followed = 255;

}  // namespace fs
