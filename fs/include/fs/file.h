#pragma once
/// \file
/// A file opened for appending, owned as one descriptor.

#include <sys/types.h>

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

  /// Writes all of `bytes`; returns `bytes.size()`. Whole or not at all on
  /// a regular file: when the file takes only part of the bytes (a full
  /// disk, a file-size limit), the rest is tried once more, which normally
  /// fails with the reason, and the part already written is cut off again,
  /// so the file ends as it did before the call. Only this call's own bytes
  /// are cut, and only while they still end the file: bytes that another
  /// process appended after them keep them in place (a torn record is then
  /// left, since removing it would take the other writer's bytes too).
  /// Interrupted calls are tried again. On pipes and sockets a partial write
  /// is continued, and a failure may leave a prefix written.
  ///
  /// Errors: `write PATH: <reason>` ("no space left on device", "file too
  /// large" once SIGXFSZ is ignored, ...); `write PATH: record split by
  /// another writer` when, after a partial write, another process appended
  /// before the rest went in. Does not allocate unless it fails; a whole
  /// first write costs one system call.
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
  /// Cuts the file back to `start` when it ends at `end`, the end of this
  /// call's bytes; leaves it alone otherwise or when either is unknown (-1).
  void drop_own_tail(off_t start, off_t end) noexcept;

  int fd_ = -1;
  std::string path_;
  // Set by a successful open or adopt: distinguishes a closed file from the
  // absent handle for error texts.
  bool was_opened_ = false;
};

}  // namespace fs
