#pragma once
/// \file
/// A FIFO of body bytes: appended as DATA frames arrive, taken by the reader.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace http::h2::detail {

class byte_queue {
 public:
  [[nodiscard]] std::size_t size() const noexcept { return data_.size() - head_; }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }

  /// Appends `n` bytes. Allocates.
  void append(const std::uint8_t* bytes, std::size_t n) {
    if (empty()) clear();
    data_.append(reinterpret_cast<const char*>(bytes), n);
  }

  /// Moves up to `cap` bytes to `out`; returns how many.
  std::size_t take(char* out, std::size_t cap) noexcept {
    const std::size_t n = std::min(cap, size());
    if (n == 0) return 0;
    std::memcpy(out, data_.data() + head_, n);
    head_ += n;
    if (empty()) {
      clear();
    } else if (head_ >= k_compact_after && head_ * 2 >= data_.size()) {
      // Drop the taken prefix only once it is at least half the buffer, so each
      // byte is moved at most once on average however small the reads are.
      data_.erase(0, head_);
      head_ = 0;
    }
    return n;
  }

  void clear() noexcept {
    data_.clear();
    head_ = 0;
  }

 private:
  /// Below this, taken bytes stay in place: moving them costs more than it saves.
  static constexpr std::size_t k_compact_after = std::size_t{64} * 1024;

  std::string data_;
  std::size_t head_ = 0;  ///< bytes of `data_` already taken
};

}  // namespace http::h2::detail
