#pragma once
// The two halves of `eval_symlinks`, apart so that tests can hold one
// against the other.

#include <string>
#include <string_view>

#include "base/result.h"

namespace fs {

/// The element-by-element walk that `eval_symlinks` documents: one lstat
/// per element, one readlink per link. Exact in every case.
[[nodiscard]] base::result<std::string> walk_symlinks(std::string_view path);

/// True when one kernel lookup shows that every element of `path` exists,
/// none is a symbolic link and each one followed by more is a directory:
/// then the walk would examine the same entries, follow nothing and return
/// `clean(path)`. False when the lookup fails for any reason (a link on the
/// way, a missing entry, no such system call) and for paths too short for
/// the lookup to be cheaper than the walk; the caller then walks.
[[nodiscard]] bool resolves_without_links(std::string_view path) noexcept;

}  // namespace fs
