#pragma once
// The two halves of `eval_symlinks`, apart so that tests can hold one
// against the other.

#include <string>
#include <string_view>

#include "base/result.h"

namespace fs {

/// Told of every entry the walk looks at, before it looks: the entry's
/// path as walked so far ("a/b", "/x/y"). Returning false ends the walk,
/// which then fails with an empty text.
class walk_observer {
 public:
  virtual bool before_examining(const std::string& entry) = 0;

 protected:
  ~walk_observer() = default;
};

/// The element-by-element walk that `eval_symlinks` documents: one lstat
/// per element, one readlink per link. Exact in every case. With
/// `observer`, each entry is announced to it before its lstat: what a
/// change watch needs to watch the same entries the walk depends on.
[[nodiscard]] base::result<std::string> walk_symlinks(std::string_view path, walk_observer* observer = nullptr);

/// True when one kernel lookup shows that every element of `path` exists,
/// none is a symbolic link and each one followed by more is a directory:
/// then the walk would examine the same entries, follow nothing and return
/// `clean(path)`. False when the lookup fails for any reason (a link on the
/// way, a missing entry, no such system call) and for paths too short for
/// the lookup to be cheaper than the walk; the caller then walks.
[[nodiscard]] bool resolves_without_links(std::string_view path) noexcept;

}  // namespace fs
