/*
 * Gathers small writes in a buffer and hands them to the target file when it overflows or on
 * `flush`; the first failure is kept and returned by every later call.
 */
#include "fs/buffered_writer.h"

#include <cstring>

namespace fs {

base::result<void> buffered_writer::write(std::string_view bytes) {
  if (failed_) return error_;
  while (bytes.size() > k_buffer_size - used_) {
    if (used_ == 0) {
      // Too big for the empty buffer: hand it over whole, without a copy.
      base::result<std::size_t> written = target_.write(bytes);
      if (!written) {
        failed_ = true;
        error_ = written.error();
        return error_;
      }
      return {};
    }
    const std::size_t room = k_buffer_size - used_;
    std::memcpy(buffer_.data() + used_, bytes.data(), room);
    used_ += room;
    bytes.remove_prefix(room);
    // After this flush `used_` is 0, so a rest that is still too long goes out directly on the
    // next turn.
    if (base::result<void> flushed = flush(); !flushed) return flushed;
  }
  std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
  return {};
}

base::result<void> buffered_writer::flush() {
  if (failed_) return error_;
  if (used_ == 0) return {};
  base::result<std::size_t> written = target_.write(std::string_view(buffer_.data(), used_));
  // Reset even when the write failed: those bytes are dropped, not sent again.
  used_ = 0;
  if (!written) {
    failed_ = true;
    error_ = written.error();
    return error_;
  }
  return {};
}

}  // namespace fs
