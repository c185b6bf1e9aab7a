#pragma once
/// \file
/// A fixed 4,096-byte write buffer in front of a `file`.

#include <array>
#include <cstddef>
#include <string_view>

#include "base/result.h"
#include "fs/file.h"

namespace fs {

/// Collects bytes for one `file` and hands them over in as few writes as the
/// buffer allows.
///
/// `write` copies bytes into the buffer while they fit. Bytes that do not
/// fit are handled in turn: when the buffer is empty and the bytes are
/// longer than the buffer, they go to the file directly in one write,
/// without a copy; otherwise the buffer is filled up, handed over, and the
/// rest continues the same way. `flush` hands over what the buffer holds in
/// one write (nothing when it is empty). Each hand-over is one
/// `file::write`, so on a regular file its bytes reach the file whole or not
/// at all.
///
/// The first failed write to the file is kept: every later `write` and
/// `flush` returns it again without touching the file, since the bytes
/// already lost would leave a gap. The error texts are the file's (for the
/// absent handle, "invalid argument").
///
/// Holds a reference to `target`, which must outlive the writer. Does not
/// flush on destruction: unflushed bytes are dropped. Owns its buffer inline
/// (no allocation).
class buffered_writer {
 public:
  static constexpr std::size_t k_buffer_size = 4096;

  explicit buffered_writer(file& target) noexcept : target_(target) {}
  buffered_writer(const buffered_writer&) = delete;
  buffered_writer& operator=(const buffered_writer&) = delete;

  [[nodiscard]] base::result<void> write(std::string_view bytes);
  [[nodiscard]] base::result<void> flush();

  /// Bytes held in the buffer, not yet handed to the file.
  [[nodiscard]] std::size_t buffered() const noexcept { return used_; }

 private:
  file& target_;
  std::array<char, k_buffer_size> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
  base::error error_;
};

}  // namespace fs
