#include "src/gzip_body.h"

#include "src/body_state.h"

#include "base/stream_errors.h"

#include <cstring>
#include <new>
#include <zlib.h>

namespace http::detail {

namespace {

/// Compressed bytes asked of the inner body at a time.
constexpr std::size_t k_input_chunk = std::size_t{16} * 1024;
/// zlib's window bits for a gzip wrapper (15-bit window, +16 for gzip).
constexpr int k_gzip_window_bits = 15 + 16;

class gzip_body final : public http::body {
 public:
  gzip_body(std::unique_ptr<http::body> inner, std::int64_t wire_length)
      : inner_(std::move(inner)), wire_length_(wire_length), in_(k_input_chunk, '\0') {}
  ~gzip_body() override {
    if (z_ready_) inflateEnd(&z_);
  }

  base::read_result read(char* buf, std::size_t cap) override;
  base::result<void> close() noexcept override {
    state_.end();
    return inner_->close();
  }

  [[nodiscard]] wire_body wire() noexcept { return {*inner_, wire_length_}; }

 private:
  base::read_result fail(const char* reason) { return state_.fail(base::error(reason)); }
  base::read_result fail(base::error reason) { return state_.fail(std::move(reason)); }
  /// False when zlib refuses; throws `std::bad_alloc` when it has no memory.
  bool start_member();
  /// Reads more compressed input; false at the inner end or failure.
  base::read_result refill();

  std::unique_ptr<http::body> inner_;
  std::int64_t wire_length_;
  std::string in_;
  z_stream z_{};
  gz_header header_{};
  bool z_ready_ = false;
  bool in_member_ = false;  // a member has begun and not ended
  bool inner_ended_ = false;
  body_state state_;
};

bool gzip_body::start_member() {
  int rc = z_ready_ ? inflateReset2(&z_, k_gzip_window_bits) : inflateInit2(&z_, k_gzip_window_bits);
  if (rc == Z_MEM_ERROR) throw std::bad_alloc();
  if (rc != Z_OK) return false;
  z_ready_ = true;
  header_ = gz_header{};
  // Header completion tells a damaged header from damaged data.
  if (inflateGetHeader(&z_, &header_) != Z_OK) return false;
  in_member_ = true;
  return true;
}

base::read_result gzip_body::refill() {
  auto r = inner_->read(in_.data(), in_.size());
  z_.next_in = reinterpret_cast<Bytef*>(in_.data());
  z_.avail_in = static_cast<uInt>(r.n);
  if (r.st == base::read_result::status::eof) inner_ended_ = true;
  return r;
}

base::read_result gzip_body::read(char* buf, std::size_t cap) {
  using st = base::read_result::status;
  if (!state_.reading()) return state_.repeat();
  for (;;) {
    if (z_.avail_in == 0 && !inner_ended_) {
      auto r = refill();
      if (r.st == st::failed) {
        return state_.fail(r.err);
      }
      if (r.n == 0 && !inner_ended_) return {0, st::ok, {}};
    }
    if (!in_member_) {
      if (z_.avail_in == 0 && inner_ended_) {
        state_.end();
        return {0, st::eof, {}};
      }
      if (!start_member()) return fail("gzip: cannot start decoder");
    }
    // With the input all taken, inflate may still hold output or a match
    // it could not copy for want of room: one more call finds it, or finds
    // the stream cut short.
    const bool draining = z_.avail_in == 0 && inner_ended_;

    z_.next_out = reinterpret_cast<Bytef*>(buf);
    z_.avail_out = static_cast<uInt>(cap > 0x4000'0000 ? 0x4000'0000 : cap);
    const uInt out_before = z_.avail_out;
    int rc = inflate(&z_, Z_NO_FLUSH);
    const std::size_t produced = out_before - z_.avail_out;
    switch (rc) {
      case Z_STREAM_END:
        // Another member may follow; the loop finds out on the next call.
        in_member_ = false;
        break;
      case Z_OK:
      case Z_BUF_ERROR:  // no progress possible: wants more input
        if (draining && produced == 0) return fail(base::unexpected_eof());
        break;
      case Z_DATA_ERROR: {
        const char* reason = "gzip: corrupt data";
        if (header_.done != 1) {
          reason = "gzip: invalid header";  // -1: not gzip at all
        } else if (z_.msg != nullptr && (std::strcmp(z_.msg, "incorrect data check") == 0 ||
                                         std::strcmp(z_.msg, "incorrect length check") == 0)) {
          reason = "gzip: invalid checksum";
        }
        if (produced == 0) return fail(reason);
        // The bytes decoded before the fault go out first; the failure
        // comes with the next read, however the input was cut.
        fail(reason);
        return {produced, st::ok, {}};
      }
      case Z_MEM_ERROR:
        throw std::bad_alloc();
      default:
        return fail("gzip: corrupt data");
    }
    if (produced > 0) return {produced, st::ok, {}};
  }
}

}  // namespace

std::unique_ptr<http::body> make_gzip_body(std::unique_ptr<http::body> inner, std::int64_t wire_length) {
  return std::make_unique<gzip_body>(std::move(inner), wire_length);
}

wire_body wire_of(http::response& r) noexcept {
  if (auto* gz = dynamic_cast<gzip_body*>(r.body.get())) return gz->wire();
  return {*r.body, r.content_length};
}

}  // namespace http::detail
