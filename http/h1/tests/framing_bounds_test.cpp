// Chunk framing the parser must hold whole before it can act on it — a
// chunk-size line with its extensions, and the trailer section after the
// last chunk — is bounded: a server cannot make the reader hold more than a
// few KiB for a line, or the head limit for trailers, however the bytes
// arrive. And the framing can be taken out in place, in the buffer the bytes
// were read into.

#include "http/h1/response_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using http::h1::k_max_chunk_line_bytes;
using http::h1::k_max_trailer_bytes;
using http::h1::response_parser;

const std::string k_chunked_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

struct outcome {
  std::string error;      // empty when no failure
  std::string body;
  bool complete = false;  // the parser saw the end of the body
  std::size_t held = 0;   // the most input the parser left unconsumed at once
};

// Feeds a chunked body `wire` in pieces of `piece` bytes, as the client
// does: input the parser leaves is presented again with the next piece.
outcome feed_body(std::string_view wire, std::size_t piece) {
  outcome o;
  response_parser p;
  auto head = p.put_head(k_chunked_head);
  if (!head || !head->done) {
    o.error = "head not taken";
    return o;
  }
  std::string in;
  std::size_t fed = 0;
  char out[4096];
  // Bounded: each round takes a piece, or input, or ends.
  for (std::size_t rounds = 0; rounds < 4 * (wire.size() + 1); ++rounds) {
    if (p.done()) {
      o.complete = true;
      return o;
    }
    auto step = p.put_body(in, out, sizeof out);
    if (!step) {
      o.error = step.error().message;
      return o;
    }
    in.erase(0, step->consumed);
    o.body.append(out, step->produced);
    o.held = std::max(o.held, in.size());
    if (step->consumed > 0 || step->produced > 0) continue;
    if (fed == wire.size()) return o;  // waiting for more that never comes
    const std::size_t n = std::min(piece, wire.size() - fed);
    in.append(wire.substr(fed, n));
    fed += n;
  }
  o.error = "no progress";
  return o;
}

std::string trailer_lines(std::size_t bytes) {
  std::string t;
  while (t.size() < bytes) t += "X-Trailer: value\r\n";
  return t;
}

TEST(FramingBounds, LinesAndTrailersWithinTheBoundsAreRead) {
  struct row {
    const char* name;
    std::string wire;
  };
  const std::string ext = ";e=" + std::string(k_max_chunk_line_bytes - 16, 'v');
  const row rows[] = {
      {"long extension on a data chunk", "5" + ext + "\r\nhello\r\n0\r\n\r\n"},
      {"long extension on the last chunk", "5\r\nhello\r\n0" + ext + "\r\n\r\n"},
      {"a trailer section of 1 MiB", "5\r\nhello\r\n0\r\n" + trailer_lines(1 << 20) + "\r\n"},
  };
  for (const row& r : rows) {
    for (std::size_t piece : {std::size_t{1000}, std::size_t{16} * 1024, r.wire.size()}) {
      SCOPED_TRACE(std::string(r.name) + ", pieces of " + std::to_string(piece));
      outcome o = feed_body(r.wire, piece);
      EXPECT_EQ(o.error, "");
      EXPECT_TRUE(o.complete);
      EXPECT_EQ(o.body, "hello");
    }
  }
}

TEST(FramingBounds, LinesAndTrailersOverTheBoundsFailAndAreNotHeld) {
  struct row {
    const char* name;
    std::string wire;
    std::string body;  // what comes out before the failure
    std::string error;
    bool ends = true;  // the over-long part is complete in `wire`
  };
  const std::string endless_line(2 << 20, 'a');
  const row rows[] = {
      {"chunk-size line that never ends", "1;ext=" + endless_line, "", "malformed HTTP response: chunk-size line too long",
       false},
      {"after a data chunk", "5\r\nhello\r\n1;ext=" + endless_line, "hello",
       "malformed HTTP response: chunk-size line too long", false},
      {"last-chunk line that never ends", "5\r\nhello\r\n0;ext=" + endless_line, "hello",
       "malformed HTTP response: chunk-size line too long", false},
      {"complete but over-long chunk-size line", "1;e=" + std::string(2 * k_max_chunk_line_bytes, 'v') + "\r\nx\r\n0\r\n\r\n",
       "", "malformed HTTP response: chunk-size line too long"},
      {"trailer section that never ends", "5\r\nhello\r\n0\r\n" + trailer_lines(k_max_trailer_bytes + (1 << 20)), "hello",
       "malformed HTTP response: trailer section too large", false},
      {"complete but over-large trailer section",
       "5\r\nhello\r\n0\r\n" + trailer_lines(k_max_trailer_bytes + (1 << 20)) + "\r\n", "hello",
       "malformed HTTP response: trailer section too large"},
  };
  for (const row& r : rows) {
    std::vector<std::size_t> pieces = {std::size_t{16} * 1024};
    if (r.ends) pieces.push_back(r.wire.size());  // the whole of it at once
    for (std::size_t piece : pieces) {
      SCOPED_TRACE(std::string(r.name) + ", pieces of " + std::to_string(piece));
      outcome o = feed_body(r.wire, piece);
      EXPECT_EQ(o.error, r.error);
      EXPECT_EQ(o.body, r.body);
      EXPECT_FALSE(o.complete);
      if (piece < r.wire.size()) {
        // Held back no longer than the bound plus the piece that crossed it.
        const std::size_t bound = r.error.find("trailer") != std::string::npos ? k_max_trailer_bytes + 64
                                                                               : k_max_chunk_line_bytes + 2;
        EXPECT_LE(o.held, bound + piece);
      }
    }
  }
}

TEST(FramingBounds, TrailerFieldsAreNotAddedToTheHead) {
  response_parser p;
  ASSERT_TRUE(p.put_head(k_chunked_head)->done);
  const std::string body = "3\r\nabc\r\n0\r\nX-Trailer: one\r\nY-Trailer: two\r\n\r\n";
  char out[16];
  auto step = p.put_body(body, out, sizeof out);
  ASSERT_TRUE(step.ok()) << step.error().message;
  EXPECT_EQ(std::string(out, step->produced), "abc");
  if (!p.done()) {
    auto rest = p.put_body(std::string_view(body).substr(step->consumed), nullptr, 0);
    ASSERT_TRUE(rest.ok()) << rest.error().message;
  }
  EXPECT_TRUE(p.done());
  ASSERT_EQ(p.head().fields.size(), 1u);
  EXPECT_EQ(p.head().fields[0].name, "Transfer-Encoding");
}

TEST(FramingBounds, FramingIsTakenOutInPlace) {
  // The input lies in the output buffer itself: chunks of many sizes, the
  // body's bytes moving down over the framing, and a partial chunk-size line
  // at the end that stays where it was.
  std::string expected;
  std::string wire;
  for (std::size_t size : {1, 17, 300, 4095, 2, 9000}) {
    std::string data;
    for (std::size_t i = 0; i < size; ++i) data += static_cast<char>('a' + (expected.size() + i) % 26);
    char line[32];
    std::snprintf(line, sizeof line, "%zx;x=y\r\n", size);
    wire += line + data + "\r\n";
    expected += data;
  }
  const std::string partial = "1f";
  wire += partial;

  response_parser p;
  ASSERT_TRUE(p.put_head(k_chunked_head)->done);
  std::string buf = wire;
  auto step = p.put_body(buf, buf.data(), buf.size());
  ASSERT_TRUE(step.ok()) << step.error().message;
  EXPECT_EQ(buf.substr(0, step->produced), expected);
  // The line end after a chunk's data is read with the next chunk's line.
  EXPECT_EQ(buf.substr(step->consumed), "\r\n" + partial);
  EXPECT_FALSE(p.done());
}

}  // namespace
