#include "src/head_scan.h"

#include <gtest/gtest.h>

#include "http/h1/response_parser.h"

namespace {

TEST(HeadScan, EndFoundOnceWhateverTheArrivalPieces) {
  const std::string heads[] = {
      "HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody",
      "HTTP/1.1 200 OK\nA: b\n\nbody",
      "HTTP/1.1 200 OK\nA: b\n\r\nbody",
  };
  for (const std::string& wire : heads) {
    const std::size_t expected = wire.find("body");
    for (std::size_t piece = 1; piece <= wire.size(); ++piece) {
      std::size_t from = 0;
      std::optional<std::size_t> end;
      for (std::size_t have = std::min(piece, wire.size());; have = std::min(have + piece, wire.size())) {
        end = http::h1::find_head_end(std::string_view(wire).substr(0, have), from);
        if (end || have == wire.size()) break;
      }
      ASSERT_TRUE(end.has_value()) << piece;
      EXPECT_EQ(*end, expected) << piece;
    }
  }
  std::size_t from = 0;
  EXPECT_FALSE(http::h1::find_head_end("HTTP/1.1 200 OK\r\nA: b\r\n\rX", from).has_value());
}

TEST(HeadScan, StrictForm) {
  struct row {
    const char* in;
    const char* out;
  };
  const row rows[] = {
      {"HTTP/1.1 200 OK\r\nA: b\r\n\r\n", "HTTP/1.1 200 OK\r\nA: b\r\n\r\n"},
      {"HTTP/1.1 200 OK\nA: b\n\n", "HTTP/1.1 200 OK\r\nA: b\r\n\r\n"},
      {"HTTP/1.1 200\r\n\r\n", "HTTP/1.1 200 \r\n\r\n"},
      {"HTTP/1.1 200 \r\n\r\n", "HTTP/1.1 200 \r\n\r\n"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\nTransfer-Encoding: chunked\r\n\r\n",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"},
      {"HTTP/1.1 200 OK\r\ncontent-length: 9\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\nTransfer-Encoding: identity\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nTransfer-Encoding: identity\r\n\r\n"},
  };
  for (const row& r : rows) EXPECT_EQ(http::h1::normalized_head(r.in), r.out) << r.in;
}

TEST(HeadScan, LenientAnswersParse) {
  struct row {
    std::string wire;
    int status;
    std::string reason;
    std::string body;
  };
  const row rows[] = {
      {"HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", 200, "", "ok"},
      {"HTTP/1.1 404 Not Found\nContent-Length: 2\n\nno", 404, "Not Found", "no"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n", 200, "OK", "hi"},
  };
  for (const row& r : rows) {
    http::h1::response_parser p;
    auto head = p.put_head(r.wire);
    ASSERT_TRUE(head.ok()) << r.wire << ": " << head.error().message;
    ASSERT_TRUE(head->done);
    EXPECT_EQ(p.head().status_code, r.status);
    EXPECT_EQ(p.head().reason, r.reason);
    char out[64];
    auto body = p.put_body(std::string_view(r.wire).substr(head->consumed), out, sizeof out);
    ASSERT_TRUE(body.ok()) << body.error().message;
    EXPECT_EQ(std::string(out, body->produced), r.body);
    EXPECT_TRUE(p.done());
  }
}

}  // namespace
