// The gzip body reader on arbitrary bytes: it never crashes, and how the
// encoded body arrives (whole or in small pieces) and how the decoded body
// is read (large or tiny reads) change neither the outcome nor the bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "src/gzip_body.h"

namespace {

// An encoded body served from memory, `piece` bytes at most per read.
class memory_body final : public http::body {
 public:
  memory_body(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  base::read_result read(char* buf, std::size_t cap) noexcept override {
    base::read_result r;
    r.n = std::min({cap, piece_, bytes_.size()});
    std::copy_n(bytes_.data(), r.n, buf);
    bytes_.remove_prefix(r.n);
    if (bytes_.empty()) r.st = base::read_result::status::eof;
    return r;
  }
  base::result<void> close() noexcept override { return {}; }

 private:
  std::string_view bytes_;
  std::size_t piece_;
};

struct outcome {
  std::string bytes;
  bool failed = false;
  std::string message;
};

outcome decode(std::string_view encoded, std::size_t piece, std::size_t read_size) {
  auto body = http::detail::make_gzip_body(std::make_unique<memory_body>(encoded, piece));
  outcome o;
  std::string buf(read_size, '\0');
  // Bounded: a fuzz input of a few KiB inflates to a few MiB at most, and
  // every read that is neither the end nor a failure must make progress or
  // be one of a bounded number of empty reads.
  for (int empty = 0; empty < 1000;) {
    base::read_result r = body->read(buf.data(), buf.size());
    o.bytes.append(buf.data(), r.n);
    if (r.st == base::read_result::status::failed) {
      o.failed = true;
      o.message = r.err.message;
      return o;
    }
    if (r.st == base::read_result::status::eof) return o;
    empty = r.n == 0 ? empty + 1 : 0;
  }
  std::abort();  // the reader stopped making progress
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view encoded(reinterpret_cast<const char*>(data), size);
  outcome whole = decode(encoded, encoded.size() + 1, 64 * 1024);
  outcome pieces = decode(encoded, 3, 7);
  if (whole.failed != pieces.failed || whole.message != pieces.message) std::abort();
  if (!whole.failed && whole.bytes != pieces.bytes) std::abort();
  // Before a failure the two may have decoded different amounts, but never
  // different bytes.
  const std::string& shorter = whole.bytes.size() < pieces.bytes.size() ? whole.bytes : pieces.bytes;
  const std::string& longer = whole.bytes.size() < pieces.bytes.size() ? pieces.bytes : whole.bytes;
  if (longer.compare(0, shorter.size(), shorter) != 0) std::abort();
  return 0;
}
