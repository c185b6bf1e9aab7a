#pragma once
/// \file
/// A file opened for appending, owned as one descriptor.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace fs {

/// Owns one open file descriptor, or none (the absent handle).
///
/// A `file` is absent when default-constructed or moved from; an open that
/// fails yields an error and no `file`, so the caller holds an absent one in
/// its place. A present `file` becomes closed after `close()`.
///
/// Error texts, fixed so callers can rely on them:
///  - absent handle: `write` and `close` fail with exactly "invalid argument"
///    (there is no path to name);
///  - closed file: `write` fails with `write PATH: invalid argument`, `close`
///    with `close PATH: invalid argument`;
///  - system failures: `open PATH: <reason>`, `write PATH: <reason>`,
///    `close PATH: <reason>`, with `<reason>` from `errno_text`.
///
/// Move-only. The destructor closes a descriptor that is still open and
/// ignores the outcome. Not thread-safe.
class file {
 public:
  /// The absent handle.
  file() noexcept = default;
  file(const file&) = delete;
  file& operator=(const file&) = delete;
  /// The source becomes absent.
  file(file&& other) noexcept;
  file& operator=(file&& other) noexcept;
  ~file();

  /// Opens `path` write-only for appending, creating it when missing with
  /// the permission bits `mode` (the process's umask applies; an existing
  /// file keeps its bits and content). The descriptor is close-on-exec. An
  /// open interrupted by a signal is tried again.
  ///
  /// Errors: `open PATH: <reason>`, e.g. "open /x/www/urls.txt: no such
  /// file or directory"; a `path` holding a NUL byte gives
  /// `open PATH: invalid argument`. Allocates a copy of `path`.
  [[nodiscard]] static base::result<file> open_append(std::string_view path, unsigned mode);

  /// Takes ownership of the open descriptor `fd` (>= 0), named `path` in
  /// error texts. For descriptors that did not come from `open_append`
  /// (pipes, standard streams in tests).
  [[nodiscard]] static file adopt(int fd, std::string path);

  /// Writes all of `bytes`, continuing after partial writes and interrupted
  /// calls; returns `bytes.size()`. On failure some prefix of `bytes` may
  /// have been written; the error does not say how much. Does not allocate
  /// unless it fails.
  [[nodiscard]] base::result<std::size_t> write(std::string_view bytes);

  /// Releases the descriptor; afterwards the file is closed whatever the
  /// outcome (the descriptor is never closed twice).
  [[nodiscard]] base::result<void> close();

  /// True while the file holds an open descriptor.
  [[nodiscard]] bool is_open() const noexcept { return fd_ >= 0; }
  /// The path given at open, or "" for the absent handle.
  [[nodiscard]] const std::string& path() const noexcept { return path_; }

 private:
  file(int fd, std::string path) noexcept;
  base::error misuse(std::string_view op) const;

  int fd_ = -1;
  std::string path_;
  // Set by a successful open or adopt: distinguishes a closed file from the
  // absent handle for error texts.
  bool was_opened_ = false;
};

}  // namespace fs
