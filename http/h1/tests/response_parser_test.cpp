/*
 * Checks the incremental HTTP/1 response parser through a helper, `feed`, that plays the
 * connection: it hands over the wire in pieces, keeps what the parser did not consume, and signals
 * the end of input when nothing is left. The head has to be finished before body bytes are asked
 * for, and the parser may know by itself that the answer is over or need the end of input to tell
 * it. The tests vary piece size, framing, malformed and truncated input, and the head limit; the
 * last one drives the parser directly to check who owns the head's data.
 */
#include "http/h1/response_parser.h"

#include <gtest/gtest.h>

namespace {

using http::h1::response_parser;

/// What one answer parses to when fed `piece` bytes at a time, the way the
/// client feeds it: unconsumed input is presented again with more.
struct parsed {
  bool ok = true;
  std::string error;
  int status = 0;
  std::string reason;
  std::vector<base::header_field> fields;
  std::optional<std::uint64_t> length;
  // Read as soon as the head is complete, before any body byte has been parsed.
  bool keep_alive = false;
  std::string body;
  bool complete = false;  // the parser saw the end without needing put_eof
};

// Alternates between parsing what is in `in` and appending the next piece, which happens only when
// the parser made no progress. With `eof_at_end` false it returns when the wire runs out, with
// `ok` still true even for an unfinished answer, so such callers have to check `complete` or
// `error`.
parsed feed(std::string_view wire, std::size_t piece, bool eof_at_end = true, std::size_t out_cap = 7) {
  parsed p;
  response_parser parser;
  std::string in;
  std::size_t fed = 0;
  bool head_done = false;
  auto fail = [&](const base::error& e) {
    p.ok = false;
    p.error = e.message;
    return p;
  };
  // Bounded: each round adds a piece or makes progress.
  for (int rounds = 0; rounds < 1'000'000; ++rounds) {
    if (!head_done) {
      auto step = parser.put_head(in);
      if (!step) return fail(step.error());
      // Consumed bytes are dropped whether or not the head is done; the rest is presented again in
      // front of the next piece.
      in.erase(0, step->consumed);
      if (step->done) {
        head_done = true;
        p.status = parser.head().status_code;
        p.reason = parser.head().reason;
        p.fields = parser.head().fields;
        p.length = parser.head().content_length;
        p.keep_alive = parser.keep_alive();
        // Goes round without adding input: body bytes may already follow the head in `in`, and an
        // answer without a body has to be seen as done before any end of input is signalled.
        continue;
      }
    } else {
      if (parser.done()) {
        p.complete = true;
        return p;
      }
      // The default of 7 bytes is less than the 11 of "hello world", so that body cannot come out
      // in a single call.
      std::string out(out_cap, '\0');
      auto step = parser.put_body(in, out.data(), out.size());
      if (!step) return fail(step.error());
      in.erase(0, step->consumed);
      p.body.append(out.data(), step->produced);
      // Input may remain because the output was full, so the parser is called again until it
      // neither consumes nor produces anything.
      if (step->consumed > 0 || step->produced > 0) continue;
    }
    if (fed == wire.size()) {
      if (!eof_at_end) return p;
      if (!head_done) return fail(base::error("eof in head"));
      // A body that runs to the end of the connection is accepted here and leaves `complete`
      // false; a truncated one fails.
      if (auto end = parser.put_eof(); !end) return fail(end.error());
      return p;
    }
    auto n = std::min(piece, wire.size() - fed);
    in.append(wire.substr(fed, n));
    fed += n;
  }
  return fail(base::error("no progress"));
}

TEST(ResponseParser, SameResultAtEveryPieceSize) {
  // Both wires carry the same 11 body bytes. The second also has a chunk extension and a trailer
  // field, neither of which may show up in the body.
  const std::string wires[] = {
      "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nX-A: one\r\n\r\nhello world",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;name=val\r\nhello\r\n6\r\n world\r\n0\r\nT: x\r\n\r\n",
  };
  for (const std::string& wire : wires) {
    for (std::size_t piece = 1; piece <= wire.size(); ++piece) {
      parsed p = feed(wire, piece);
      ASSERT_TRUE(p.ok) << piece << ": " << p.error;
      EXPECT_EQ(p.status, 200);
      EXPECT_EQ(p.body, "hello world") << "piece " << piece;
      EXPECT_TRUE(p.complete) << "piece " << piece;
      EXPECT_TRUE(p.keep_alive);
    }
  }
}

TEST(ResponseParser, HeadFieldsAsWritten) {
  // Names keep their letter case, values lose the blanks around them, the double space inside the
  // reason stays, and repeated fields stay separate: `fields[2]` is the second X-Dup.
  parsed p = feed("HTTP/1.0 404 Not  Found\r\nlocation:  /x \r\nX-Dup: 1\r\nX-Dup: 2\r\nContent-Length: 0\r\n\r\n", 1000);
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.status, 404);
  EXPECT_EQ(p.reason, "Not  Found");
  ASSERT_EQ(p.fields.size(), 4u);
  EXPECT_EQ(p.fields[0].name, "location");
  EXPECT_EQ(p.fields[0].value, "/x");
  EXPECT_EQ(p.fields[2].value, "2");
  // `length` is optional, so this also tells a declared length of 0 from no length at all.
  EXPECT_EQ(p.length, 0u);
  EXPECT_FALSE(p.keep_alive);  // HTTP/1.0 without keep-alive
}

TEST(ResponseParser, BodylessAnswersEndWithTheHead) {
  // The 304 declares 10 bytes that never come, and its length must not make the parser wait for
  // them. No end of input is signalled, so `complete` can come only from the parser.
  for (const char* wire : {"HTTP/1.1 204 No Content\r\n\r\n", "HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n",
                           "HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}) {
    parsed p = feed(wire, 1000, /*eof_at_end=*/false);
    ASSERT_TRUE(p.ok) << wire;
    EXPECT_TRUE(p.complete) << wire;
    EXPECT_EQ(p.body, "");
  }
}

TEST(ResponseParser, ConnectionReuseRules) {
  struct row {
    const char* wire;
    bool keep_alive;
  };
  const row rows[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx", true},
      {"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx", false},
      {"HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 1\r\n\r\nx", true},
      {"HTTP/1.1 200 OK\r\n\r\nx", false},  // runs to the end of the connection
  };
  for (const row& r : rows) {
    parsed p = feed(r.wire, 1000);
    ASSERT_TRUE(p.ok) << r.wire << p.error;
    EXPECT_EQ(p.keep_alive, r.keep_alive) << r.wire;
  }
}

TEST(ResponseParser, EndOfInput) {
  parsed to_eof = feed("HTTP/1.1 200 OK\r\n\r\nall of it", 4);
  ASSERT_TRUE(to_eof.ok) << to_eof.error;
  EXPECT_EQ(to_eof.body, "all of it");
  EXPECT_FALSE(to_eof.complete);  // only the end of input ended it

  // The last wire holds a whole chunk but lacks the zero-size chunk that ends the body, so it
  // counts as cut off too.
  for (const char* cut : {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabc",
                          "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabc",
                          "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"}) {
    parsed p = feed(cut, 3);
    EXPECT_FALSE(p.ok) << cut;
    EXPECT_EQ(p.error, "unexpected EOF") << cut;
  }
}

TEST(ResponseParser, MalformedAnswers) {
  // In turn: a two-digit status, a version that is not a number, another protocol name, a length
  // that is not a number, and a chunk size that is not hexadecimal.
  for (const char* wire : {"HTTP/1.1 20 OK\r\n\r\n", "HTTP/9.x 200 OK\r\n\r\n", "ICY 200 OK\r\n\r\n",
                           "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n",
                           "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}) {
    parsed p = feed(wire, 1000);
    EXPECT_FALSE(p.ok) << wire;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(p.error.rfind("malformed HTTP response: ", 0), 0u) << wire << " -> " << p.error;
  }
}

TEST(ResponseParser, BadLineEndFailsAtEveryPieceSize) {
  // Found by fuzzing: whole, it is refused at once; in pieces, the parser
  // waits for an end of head that never comes, and the end of input fails it.
  const std::string wire = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\rIhello";
  for (std::size_t piece = 1; piece <= wire.size(); ++piece) {
    parsed p = feed(wire, piece);
    EXPECT_FALSE(p.ok) << piece;
  }
}

TEST(ResponseParser, HeadLimitIsExact) {
  using http::h1::k_max_head_bytes;
  const std::string start = "HTTP/1.1 200 OK\r\nX: ";
  const std::string end = "\r\nContent-Length: 0\r\n\r\n";
  // `start` is 20 bytes and `end` 23, so the value gets `total` - 43 bytes. A smaller `total`
  // would wrap around in the unsigned subtraction.
  auto head_of = [&](std::size_t total) { return start + std::string(total - start.size() - end.size(), 'v') + end; };

  const std::string at_limit = head_of(k_max_head_bytes);
  ASSERT_EQ(at_limit.size(), k_max_head_bytes);
  parsed ok = feed(at_limit, 1 << 16);
  EXPECT_TRUE(ok.ok) << ok.error;

  // The second size delivers the whole head in one piece, so being complete on arrival must not
  // get it past the limit.
  for (std::size_t piece : {std::size_t{1} << 16, k_max_head_bytes + 1}) {
    parsed over = feed(head_of(k_max_head_bytes + 1), piece);
    EXPECT_FALSE(over.ok) << piece;
    EXPECT_EQ(over.error, "response head too large") << piece;
  }
  // A head that never ends fails once it is over the limit, without an end.
  parsed endless = feed(start + std::string(k_max_head_bytes, 'v'), 1 << 16, /*eof_at_end=*/false);
  // Without a signalled end of input, a parser that merely kept waiting would leave `error` empty.
  EXPECT_EQ(endless.error, "response head too large");
}

TEST(ResponseParser, TakenHeadOwnsItsFieldsAndLeavesTheStatus) {
  // Strict heads are read where they lie, lenient ones from a rewritten
  // copy; either way the taken head must not point into bytes that go away.
  struct row {
    std::string wire;
    std::string reason;
  };
  const row rows[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Long: " + std::string(100, 'v') + "\r\n\r\nok", "OK"},
      {"HTTP/1.1 200\nContent-Length: 2\nX-Long: " + std::string(100, 'v') + "\n\nok", ""},
  };
  for (const row& r : rows) {
    response_parser parser;
    std::string in = r.wire;
    auto step = parser.put_head(in);
    ASSERT_TRUE(step.ok()) << step.error().message;
    ASSERT_TRUE(step->done);
    // Copied out first, because the next step overwrites the buffer, body included.
    const std::string body_bytes = in.substr(step->consumed);
    // The size stays the same, so the bytes are overwritten in place. This comes before
    // `take_head`, so what the parser itself kept must not depend on `in` either.
    in.assign(in.size(), 'x');  // the input buffer is reused for what comes next
    http::h1::response_head head = parser.take_head();
    EXPECT_EQ(head.status_code, 200) << r.wire;
    EXPECT_EQ(head.reason, r.reason) << r.wire;
    EXPECT_EQ(head.content_length, 2u) << r.wire;
    ASSERT_EQ(head.fields.size(), 2u) << r.wire;
    EXPECT_EQ(head.fields[0].name, "Content-Length");
    EXPECT_EQ(head.fields[0].value, "2");
    EXPECT_EQ(head.fields[1].name, "X-Long");
    EXPECT_EQ(head.fields[1].value, std::string(100, 'v'));
    // What the body and the reuse decision read stays.
    EXPECT_EQ(parser.head().status_code, 200);
    EXPECT_EQ(parser.head().content_length, 2u);
    EXPECT_TRUE(parser.keep_alive());
    char out[8];
    auto body = parser.put_body(body_bytes, out, sizeof out);
    ASSERT_TRUE(body.ok()) << body.error().message;
    EXPECT_EQ(std::string(out, body->produced), "ok");
    EXPECT_TRUE(parser.done());
  }
}

}  // namespace
