// The per-byte work of a gzip body: decoding a page from memory.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <zlib.h>

#include "src/gzip_body.h"

namespace {

// Serves the compressed bytes from memory, so that no I/O enters the timing. The read that hands
// out the last bytes already reports eof, rather than a further empty one.
class memory_body final : public http::body {
 public:
  explicit memory_body(const std::string& data) : data_(data) {}
  base::read_result read(char* buf, std::size_t cap) noexcept override {
    std::size_t n = std::min(cap, data_.size() - pos_);
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    return {n, pos_ == data_.size() ? base::read_result::status::eof : base::read_result::status::ok, {}};
  }
  base::result<void> close() noexcept override { return {}; }

 private:
  // A reference, so the string must outlive the body; copying it would add to each timed
  // iteration.
  const std::string& data_;
  std::size_t pos_ = 0;
};

void BM_GzipBody(benchmark::State& state) {
  std::string page;
  for (int i = 0; page.size() < (1 << 20); ++i) page += "<p><a href=\"/page/" + std::to_string(i) + "\">link</a></p>\n";
  // compressBound plus some room for the gzip wrapper lets a single deflate call with Z_FINISH
  // write everything.
  std::string wire(compressBound(static_cast<uLong>(page.size())) + 64, '\0');
  z_stream z{};
  // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  z.next_in = reinterpret_cast<Bytef*>(page.data());
  z.avail_in = static_cast<uInt>(page.size());
  z.next_out = reinterpret_cast<Bytef*>(wire.data());
  z.avail_out = static_cast<uInt>(wire.size());
  deflate(&z, Z_FINISH);
  wire.resize(z.total_out);
  deflateEnd(&z);
  std::string out(std::size_t{16} * 1024, '\0');
  for (auto _ : state) {
    // A body can be read through only once, so each iteration builds a new one.
    auto body = http::detail::make_gzip_body(std::make_unique<memory_body>(wire));
    std::size_t total = 0;
    for (;;) {
      auto r = body->read(out.data(), out.size());
      total += r.n;
      if (r.st != base::read_result::status::ok) break;
    }
    benchmark::DoNotOptimize(total);
  }
  // Counts decoded bytes, not compressed ones.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_GzipBody);

}  // namespace
