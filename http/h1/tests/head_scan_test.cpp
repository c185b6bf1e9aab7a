/*
 * Checks the functions that find the end of an HTTP/1 response head, rewrite it into one strict
 * form and tell whether it already has that form. The scan is tried with input growing by every
 * piece size, and the strictness answer is compared with the rewrite over generated heads, so the
 * two must agree. The last test sends lenient heads through response_parser, then feeds the body
 * from where the head ended.
 */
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
    // The end is the offset just past the empty line, where the body starts: 25 for the CRLF head
    // (15 + 2 + 4 + 2 + 2), 22 for the LF one, 23 for the mixed one.
    const std::size_t expected = wire.find("body");
    for (std::size_t piece = 1; piece <= wire.size(); ++piece) {
      std::size_t from = 0;
      std::optional<std::size_t> end;
      // Each call gets the whole prefix received so far, not just the new piece, along with the
      // same `from` variable. The clamp makes `have` land exactly on the wire's size, which ends
      // the loop: 29 bytes in pieces of 10 give 10, 20, 29.
      for (std::size_t have = std::min(piece, wire.size());; have = std::min(have + piece, wire.size())) {
        end = http::h1::find_head_end(std::string_view(wire).substr(0, have), from);
        if (end || have == wire.size()) break;
      }
      ASSERT_TRUE(end.has_value()) << piece;
      EXPECT_EQ(*end, expected) << piece;
    }
  }
  std::size_t from = 0;
  // A CR after a line end does not make an empty line when something other than LF follows it.
  EXPECT_FALSE(http::h1::find_head_end("HTTP/1.1 200 OK\r\nA: b\r\n\rX", from).has_value());
}

TEST(HeadScan, StrictForm) {
  struct row {
    const char* in;
    const char* out;
  };
  // Line ends become CRLF, a missing reason still leaves the space after the status code, and
  // Content-Length is dropped when chunked is the last transfer coding, but kept beside identity.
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

TEST(HeadScan, StrictExactlyWhenTheRewriteChangesNothing) {
  // Heads made of every mix of these lines and line ends: a head called
  // strict is parsed as it lies, so it must be its own strict form; and a
  // head that is its own strict form should not be rewritten for nothing.
  const std::string_view status_lines[] = {"HTTP/1.1 200 OK", "HTTP/1.1 200", "HTTP/1.1 200 ", "HTTP/1.0 404 Not\r", ""};
  const std::string_view field_lines[] = {
      "A: b", "Content-Length: 9", "content-length : 9", " Transfer-Encoding: chunked",
      "Transfer-Encoding: gzip, CHUNKED", "Transfer-Encoding: chunked, identity", "no colon", "",
  };
  const std::string_view ends[] = {"\r\n", "\n"};
  std::size_t strict_heads = 0;
  std::size_t lenient_heads = 0;
  for (std::string_view status : status_lines) {
    for (std::string_view first : field_lines) {
      for (std::string_view second : field_lines) {
        for (unsigned end_mix = 0; end_mix < 16; ++end_mix) {
          // Bit i picks the line end of line i; the last line is the empty one.
          const std::string_view lines[] = {status, first, second, ""};
          std::string head;
          for (std::size_t i = 0; i < 4; ++i) {
            // Skipping leaves heads with no, one or two field lines. An empty status line is kept,
            // so some heads start with an empty line.
            if (i > 0 && i < 3 && lines[i].empty()) continue;  // no empty line inside a head
            head += lines[i];
            head += ends[(end_mix >> i) & 1U];
          }
          const bool unchanged = http::h1::normalized_head(head) == head;
          EXPECT_EQ(http::h1::is_strict(head), unchanged) << testing::PrintToString(head);
          (unchanged ? strict_heads : lenient_heads) += 1;
        }
      }
    }
  }
  // The mix holds both kinds, so both answers were checked.
  EXPECT_GT(strict_heads, 0u);
  EXPECT_GT(lenient_heads, 0u);
  EXPECT_FALSE(http::h1::is_strict("HTTP/1.1 200 OK\r\nA: b\r\n"));  // no empty line yet
  EXPECT_FALSE(http::h1::is_strict("HTTP/1.1 200 OK\r\n\r\nbody"));  // more than the head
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
    // In the last row the chunked framing has to win: by its Content-Length of 99 the body would
    // still be unfinished, and `done()` below would be false.
    auto body = p.put_body(std::string_view(r.wire).substr(head->consumed), out, sizeof out);
    ASSERT_TRUE(body.ok()) << body.error().message;
    EXPECT_EQ(std::string(out, body->produced), r.body);
    EXPECT_TRUE(p.done());
  }
}

}  // namespace
