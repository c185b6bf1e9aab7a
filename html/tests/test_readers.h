#pragma once
// Byte streams for driving the parse from memory: fixed-size chunks, an
// optional failure after some bytes, optional empty answers.

#include <algorithm>
#include <cstring>
#include <string>

#include "base/reader.h"

namespace html::testing {

class scripted_reader : public base::reader {
 public:
  explicit scripted_reader(std::string bytes, std::size_t chunk = 4096)
      : bytes_(std::move(bytes)), chunk_(chunk) {}

  /// Fails with `message` once `after` bytes have been handed out.
  void fail_after(std::size_t after, std::string message) {
    fail_at_ = after;
    message_ = std::move(message);
  }
  /// Answers "nothing, nothing wrong" `count` times before each chunk.
  void empty_reads_before_each_chunk(int count) { empty_per_chunk_ = count; }
  /// Answers "nothing, nothing wrong" forever once `after` bytes are out.
  void stall_after(std::size_t after) { stall_at_ = after; }

  base::read_result read(char* buf, std::size_t cap) noexcept override {
    ++calls_;
    if (done_) ++reads_after_end_;
    if (pos_ >= stall_at_) return {};
    if (pos_ >= fail_at_) {
      done_ = true;
      return {0, base::read_result::status::failed, base::error(message_)};
    }
    if (empty_left_ > 0) {
      --empty_left_;
      return {};
    }
    empty_left_ = empty_per_chunk_;
    std::size_t n = std::min({cap, chunk_, bytes_.size() - pos_, fail_at_ - pos_});
    std::memcpy(buf, bytes_.data() + pos_, n);
    pos_ += n;
    if (pos_ == bytes_.size()) {
      done_ = true;
      return {n, base::read_result::status::eof, {}};
    }
    return {n, base::read_result::status::ok, {}};
  }

  [[nodiscard]] std::size_t consumed() const { return pos_; }
  [[nodiscard]] bool reached_end() const { return done_; }
  [[nodiscard]] int reads_after_end() const { return reads_after_end_; }
  [[nodiscard]] int calls() const { return calls_; }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
  std::size_t fail_at_ = static_cast<std::size_t>(-1);
  std::size_t stall_at_ = static_cast<std::size_t>(-1);
  std::string message_;
  int empty_per_chunk_ = 0;
  int empty_left_ = 0;
  bool done_ = false;
  int reads_after_end_ = 0;
  int calls_ = 0;
};

}  // namespace html::testing
