#include "src/gzip_body.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/server/replies.h"
#include "http/tests/support/read_all.h"

namespace {

/// A body from memory handing out at most `piece` bytes per read.
class memory_body final : public http::body {
 public:
  memory_body(std::string data, std::size_t piece, std::string failure = {})
      : data_(std::move(data)), piece_(piece), failure_(std::move(failure)) {}
  base::read_result read(char* buf, std::size_t cap) noexcept override {
    if (closed_) return {0, base::read_result::status::eof, {}};
    std::size_t n = std::min({cap, piece_, data_.size() - pos_});
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    if (pos_ < data_.size()) return {n, base::read_result::status::ok, {}};
    if (!failure_.empty()) return {n, base::read_result::status::failed, base::error(failure_)};
    return {n, base::read_result::status::eof, {}};
  }
  base::result<void> close() noexcept override {
    closed_ = true;
    return {};
  }
  bool closed_ = false;

 private:
  std::string data_;
  std::size_t pos_ = 0;
  std::size_t piece_;
  std::string failure_;
};

std::string inflate_all(const std::string& wire, std::size_t in_piece, std::size_t out_piece, std::string* error) {
  auto body = http::detail::make_gzip_body(std::make_unique<memory_body>(wire, in_piece));
  return http_test::read_all(*body, error, out_piece);
}

TEST(GzipBody, DecodesAtAnyPieceSizes) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + "\n";
  const std::string wire = testsupport::gzip(text);
  for (std::size_t in_piece : {std::size_t{1}, std::size_t{13}, wire.size()}) {
    for (std::size_t out_piece : {std::size_t{1}, std::size_t{1000}, std::size_t{1} << 20}) {
      if (in_piece == 1 && out_piece == 1) continue;  // same paths as 1/1000, far slower
      std::string error;
      EXPECT_EQ(inflate_all(wire, in_piece, out_piece, &error), text) << in_piece << "/" << out_piece;
      EXPECT_EQ(error, "");
    }
  }
}

TEST(GzipBody, MembersInARowAndEmptyInput) {
  std::string error;
  EXPECT_EQ(inflate_all(testsupport::gzip("first,") + testsupport::gzip("") + testsupport::gzip("second"), 5, 64, &error),
            "first,second");
  EXPECT_EQ(error, "");
  EXPECT_EQ(inflate_all("", 5, 64, &error), "");
  EXPECT_EQ(error, "");
}

TEST(GzipBody, Failures) {
  const std::string good = testsupport::gzip(std::string(4000, 'k'));
  std::string bad_checksum = good;
  bad_checksum[bad_checksum.size() - 8] = static_cast<char>(bad_checksum[bad_checksum.size() - 8] ^ 0x40);
  std::string bad_length = good;
  bad_length[bad_length.size() - 1] = static_cast<char>(bad_length[bad_length.size() - 1] ^ 0x01);
  std::string bad_data = good;
  bad_data[10] = static_cast<char>(0xff);  // first deflate block: reserved block type
  struct row {
    std::string name;
    std::string wire;
    std::string reason;
  };
  const row rows[] = {
      {"not gzip", "plain text", "gzip: invalid header"},
      {"wrong method", std::string("\x1f\x8b\x07\x00\x00\x00\x00\x00\x00\x03", 10), "gzip: invalid header"},
      {"cut in header", good.substr(0, 5), "unexpected EOF"},
      {"cut in data", good.substr(0, good.size() / 2), "unexpected EOF"},
      {"cut in trailer", good.substr(0, good.size() - 3), "unexpected EOF"},
      {"crc", bad_checksum, "gzip: invalid checksum"},
      {"isize", bad_length, "gzip: invalid checksum"},
      {"data", bad_data, "gzip: corrupt data"},
      {"garbage after member", good + "trailing", "gzip: invalid header"},
  };
  for (const row& r : rows) {
    std::string error;
    inflate_all(r.wire, 7, 100, &error);
    EXPECT_EQ(error, r.reason) << r.name;
  }
}

TEST(GzipBody, FaultFoundWhateverTheReadSizes) {
  // A match reaching before the start of the output, near the end of a
  // cut stream: with small reads the input runs out before the copy is
  // tried, and the fault must still be found, after the bytes before it.
  const unsigned char far[] = {
      0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xb3, 0xc9, 0x28, 0xff, 0xc9, 0x28, 0xff, 0xff, 0xff,
      0xff, 0xff, 0xff, 0xff, 0x25, 0xb4, 0x49, 0x54, 0xc8, 0x28, 0x4a, 0x4d, 0xb3, 0x55, 0xd2, 0xaf, 0x50, 0xb2, 0xab,
      0xb0, 0xd1, 0x4f, 0xb4, 0xb3, 0xd1, 0xb4, 0xb3, 0xd1, 0x87, 0x48, 0xe8, 0x83, 0x55, 0x71, 0xd9, 0x8c, 0x2a, 0x1e,
      0x4a, 0x65, 0x84};
  const std::string wire(reinterpret_cast<const char*>(far), sizeof far);
  std::string first_error;
  const std::string first = inflate_all(wire, wire.size(), 1 << 16, &first_error);
  EXPECT_EQ(first_error, "gzip: corrupt data");
  EXPECT_EQ(first.size(), 308u);
  for (std::size_t in_piece : {std::size_t{1}, std::size_t{3}, std::size_t{17}}) {
    for (std::size_t out_piece : {std::size_t{1}, std::size_t{7}, std::size_t{300}}) {
      std::string error;
      EXPECT_EQ(inflate_all(wire, in_piece, out_piece, &error), first) << in_piece << "/" << out_piece;
      EXPECT_EQ(error, first_error) << in_piece << "/" << out_piece;
    }
  }
}

TEST(GzipBody, InnerFailurePassesThroughAndCloseReachesTheInner) {
  const std::string wire = testsupport::gzip(std::string(4000, 'k'));
  {
    auto body = http::detail::make_gzip_body(std::make_unique<memory_body>(wire.substr(0, 30), 7, "read tcp x: reset"));
    std::string error;
    http_test::read_all(*body, &error);
    EXPECT_EQ(error, "read tcp x: reset");
  }
  auto inner = std::make_unique<memory_body>(wire, 7);
  memory_body* seen = inner.get();
  auto body = http::detail::make_gzip_body(std::move(inner));
  char b[10];
  EXPECT_EQ(body->read(b, sizeof b).st, base::read_result::status::ok);
  EXPECT_TRUE(body->close().ok());
  EXPECT_TRUE(seen->closed_);
  EXPECT_EQ(body->read(b, sizeof b).st, base::read_result::status::eof);
}

}  // namespace
