/*
 * Checks how a client session reports failures: the exact text, which streams it touches and
 * whether the connection can carry another request. Most tests join a `client_session` to an
 * in-process `server_peer` and move bytes between them with `pump`. Where the order or form of
 * frames matters, `frame_writer` builds the bytes and the test passes them to `receive` directly.
 * Each case starts a new session, so its first request is stream 1 and the next ones are 3 and 5,
 * which is why the expected texts can name stream ids.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "http/h2/session.h"
#include "http/h2/tests/support/session_inspector.h"
#include "src/session_limits.h"
#include "http/h2/tests/support/test_peer.h"

namespace {

using h2test::fields;
using h2test::frame_writer;
using http::h2::client_session;
using status = base::read_result::status;

client_session new_session() {
  auto s = client_session::create();
  EXPECT_TRUE(s.ok());
  return std::move(s).value();
}

// Uses EXPECT because gtest's ASSERT macros work only in functions returning void. A refused
// request therefore yields -1, an id no stream has, and the test runs on.
std::int32_t get(client_session& c, std::string_view path = "/") {
  auto id = c.submit_get("example.com", path, "https", {});
  EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error().message);
  return id.ok() ? *id : -1;
}

std::string failure_text(const client_session& c, std::int32_t id) {
  const base::error* e = c.failure(id);
  return e != nullptr ? e->message : "(no failure)";
}

// Fields that, with ":status", make a header list of exactly `total` bytes as
// SETTINGS_MAX_HEADER_LIST_SIZE counts them (name + value + 32 each).
fields header_list_of(std::size_t total) {
  constexpr std::size_t k_overhead = 32;
  constexpr std::size_t k_value_max = 60'000;  // below nghttp2's 64 KiB bound on one encoded string
  // The ":status" field costs 7 + 3 + 32 = 42 bytes. `total` must be 42 or at least 86 (42 plus
  // one empty filler of 44), otherwise the unsigned subtractions wrap.
  std::size_t left = total - (7 + 3 + k_overhead);  // ":status" "200"
  fields out;
  for (int i = 0; left > 0; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "x-fill-%05d", i);
    // Names are 12 characters long, so a field costs 44 bytes before its value.
    const std::size_t cost = std::strlen(name) + k_overhead;
    std::size_t value = std::min(k_value_max, left - cost);
    // A remainder of 1 to 44 bytes could not hold another field with a value. With 60,054 bytes
    // left, a value of 60,000 would leave 10; cut by 45 to 59,955 it leaves 55, which the next
    // field fills with a value of 11.
    if (left - cost - value != 0 && left - cost - value <= cost) value -= cost + 1;  // leave room for one more
    out.emplace_back(name, std::string(value, 'v'));
    left -= cost + value;
  }
  return out;
}

TEST(H2SessionFailure, HeaderListLimitIsExact) {
  struct row {
    std::size_t list_bytes;
    bool fails;
  };
  // The first two rows pin the limit to the byte. The third is far over it, yet must still fail by
  // the size check on the stream and not by nghttp2's bound on CONTINUATION frames, which would
  // end the connection.
  for (const row& t : {row{http::h2::k_max_header_list_bytes, false}, row{http::h2::k_max_header_list_bytes + 1, true},
                       row{http::h2::k_max_header_list_bytes + 600'000, true}}) {
    SCOPED_TRACE(t.list_bytes);
    client_session c = new_session();
    h2test::server_peer server;
    const std::int32_t id = get(c);
    h2test::pump(c, server);
    // A body of a full window right behind the head, in the same read: the
    // failed stream's bytes must not keep the connection window.
    server.respond(id, 200, header_list_of(t.list_bytes), "", http::h2::k_window_bytes);
    h2test::pump(c, server);
    if (t.fails) {
      // The oversized head is not exposed, the server is told with a CANCEL reset, and the body
      // that followed is dropped instead of buffered.
      EXPECT_EQ(failure_text(c, id), "response head too large");
      EXPECT_EQ(c.head(id), nullptr);
      EXPECT_EQ(server.requests().at(id).reset_code, static_cast<std::uint32_t>(NGHTTP2_CANCEL));
      EXPECT_EQ(http::h2::session_inspector::buffered(c, id), 0u);
    } else {
      EXPECT_EQ(c.failure(id), nullptr) << failure_text(c, id);
      ASSERT_NE(c.head(id), nullptr);
      EXPECT_EQ(h2test::read_all(c, server, id, nullptr, 1 << 20).size(), http::h2::k_window_bytes);
    }
    // Only the stream failed: the connection carries the next request.
    c.close_stream(id);
    ASSERT_TRUE(c.can_take_new_stream());
    const std::int32_t next = get(c);
    h2test::pump(c, server);
    // The first body used up the whole connection window. If its bytes had not been given back,
    // this response would stall before its end.
    server.respond(next, 200, {}, "", 1 << 20);
    base::read_result last;
    EXPECT_EQ(h2test::read_all(c, server, next, &last, 1 << 20).size(), 1u << 20);
    EXPECT_EQ(last.st, status::eof);
  }
}

// nghttp2 bounds one encoded HPACK string at 64 KiB: a single larger field
// ends the connection even though the list is far below our limit. Pinned here
// so that a change in nghttp2 shows.
TEST(H2SessionFailure, OneFieldOverTheHpackStringBoundEndsTheConnection) {
  client_session c = new_session();
  h2test::server_peer server;
  const std::int32_t id = get(c);
  h2test::pump(c, server);
  // Huffman coding does not bring the value under the bound: "v" takes 7 bits, so 131,000 of them
  // still need 114,625 bytes against 65,536.
  server.respond(id, 200, {{"x-big", std::string(131'000, 'v')}}, "");
  h2test::pump(c, server);
  // No frame type follows the code, because decompression failed without an invalid frame being
  // reported to the session.
  EXPECT_EQ(failure_text(c, id), "http2: connection error: COMPRESSION_ERROR");
  EXPECT_FALSE(c.can_take_new_stream());
}

// One header block cut into HEADERS plus `continuations` CONTINUATION frames.
std::string split_block(frame_writer& w, std::int32_t stream, std::size_t continuations) {
  // Three padding characters per continuation keep every piece non-empty even after Huffman
  // coding. "p" takes 6 bits, so 1,280 continuations give at least 2,880 bytes for 1,281 pieces.
  const std::string block = w.encode({{":status", "200"}, {"x-pad", std::string(3 * continuations, 'p')}});
  const std::size_t pieces = continuations + 1;
  std::string out;
  std::size_t at = 0;
  for (std::size_t i = 0; i < pieces; ++i) {
    // The first `block.size() % pieces` pieces take one byte more, so the lengths add up to the
    // block exactly: 10 bytes in 4 pieces become 3, 3, 2 and 2.
    const std::size_t len = block.size() / pieces + (i < block.size() % pieces ? 1 : 0);
    const std::uint8_t type = i == 0 ? NGHTTP2_HEADERS : NGHTTP2_CONTINUATION;
    // END_HEADERS goes on the last piece only; until it arrives the receiver must treat the block
    // as unfinished.
    const std::uint8_t flags = i + 1 == pieces ? NGHTTP2_FLAG_END_HEADERS : NGHTTP2_FLAG_NONE;
    out += frame_writer::frame(type, flags, stream, block.substr(at, len));
    at += len;
  }
  return out;
}

TEST(H2SessionFailure, ContinuationFramesPerBlockAreBounded) {
  constexpr std::size_t k_limit = http::h2::detail::k_max_continuation_frames;
  for (const std::size_t n : {k_limit, k_limit + 1}) {
    SCOPED_TRACE(n);
    client_session c = new_session();
    const std::int32_t id = get(c);
    frame_writer w;
    // A server has to open with SETTINGS, so every hand-made input starts with that frame.
    auto r = c.receive(frame_writer::settings() + split_block(w, id, n));
    if (n <= k_limit) {
      ASSERT_TRUE(r.ok()) << r.error().message;
      ASSERT_NE(c.head(id), nullptr);
      EXPECT_EQ(c.head(id)->status, 200);
    } else {
      ASSERT_FALSE(r.ok());
      // The text lacks "connection error:" because nghttp2 returns this as a fatal code, which
      // `check` turns into the failure, and not through a GOAWAY it sends. The stream gets the
      // same text.
      EXPECT_EQ(r.error().message, "http2: too many CONTINUATION frames");
      EXPECT_EQ(failure_text(c, id), r.error().message);
    }
  }
}

TEST(H2SessionFailure, ServerResetNamesTheCode) {
  struct row {
    std::uint32_t code;
    const char* reason;
    bool unprocessed;
  };
  // REFUSED_STREAM alone marks the request as unprocessed. The last row uses a code the RFC does
  // not define, which is shown in hex.
  for (const row& t : {row{NGHTTP2_PROTOCOL_ERROR, "http2: server reset stream 1: PROTOCOL_ERROR", false},
                       row{NGHTTP2_INTERNAL_ERROR, "http2: server reset stream 1: INTERNAL_ERROR", false},
                       row{NGHTTP2_REFUSED_STREAM, "http2: server reset stream 1: REFUSED_STREAM", true},
                       row{0x77, "http2: server reset stream 1: error code 0x77", false}}) {
    SCOPED_TRACE(t.reason);
    client_session c = new_session();
    h2test::server_peer server;
    const std::int32_t id = get(c);
    h2test::pump(c, server);
    server.reset(id, t.code);
    h2test::pump(c, server);
    EXPECT_EQ(failure_text(c, id), t.reason);
    EXPECT_EQ(c.unprocessed(id), t.unprocessed);
    EXPECT_TRUE(c.can_take_new_stream()) << "a stream reset leaves the connection usable";
  }
}

// A reset in the middle of a body: the bytes that came first are read, then
// the failure.
TEST(H2SessionFailure, ResetMidBodyAfterBufferedBytes) {
  client_session c = new_session();
  h2test::server_peer server;
  const std::int32_t id = get(c);
  h2test::pump(c, server);
  server.respond(id, 200, {}, "", 10'000, 3'000);
  h2test::pump(c, server);
  server.reset(id, NGHTTP2_CANCEL);
  h2test::pump(c, server);
  base::read_result last;
  // Reading to the end must give the 3,000 bytes that arrived before it reports the reset.
  const std::string body = h2test::read_all(c, server, id, &last);
  EXPECT_EQ(body.size(), 3'000u);
  EXPECT_EQ(last.st, status::failed);
  EXPECT_EQ(last.err.message, "http2: server reset stream 1: CANCEL");
}

TEST(H2SessionFailure, GoawayFailsStreamsAboveTheLastIdAndStopsNewOnes) {
  client_session c = new_session();
  h2test::server_peer server;
  const std::int32_t kept = get(c, "/kept");
  const std::int32_t dropped = get(c, "/dropped");
  h2test::pump(c, server);
  // Sent ahead of the response, so the answer to stream 1 arrives on a connection that is already
  // going away.
  server.goaway(kept, NGHTTP2_NO_ERROR);
  server.respond(kept, 200, {}, "still here");
  h2test::pump(c, server);

  EXPECT_EQ(failure_text(c, dropped), "http2: server sent GOAWAY (NO_ERROR); stream 3 was not processed");
  EXPECT_TRUE(c.unprocessed(dropped));
  EXPECT_EQ(c.failure(kept), nullptr);
  EXPECT_EQ(h2test::read_all(c, server, kept), "still here");
  EXPECT_FALSE(c.can_take_new_stream());
  // The session refuses this itself, before nghttp2 is asked for a stream.
  auto refused = c.submit_get("example.com", "/", "https", {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "http2: connection is going away");
}

TEST(H2SessionFailure, ConnectionLost) {
  client_session c = new_session();
  h2test::server_peer server;
  // Three stages of a response, as streams 1, 3 and 5: body cut short, nothing received, complete.
  // The loss has a different result for each.
  const std::int32_t mid_body = get(c, "/a");
  const std::int32_t no_head = get(c, "/b");
  const std::int32_t done = get(c, "/c");
  h2test::pump(c, server);
  server.respond(mid_body, 200, {}, "", 5'000, 1'234);
  server.respond(done, 200, {}, "complete");
  h2test::pump(c, server);
  c.connection_lost();

  EXPECT_EQ(failure_text(c, no_head), "connection closed before response");
  EXPECT_EQ(failure_text(c, mid_body), "unexpected EOF");
  EXPECT_EQ(c.failure(done), nullptr) << "an ended stream is not failed by a later close";
  base::read_result last;
  char buf[20'000];
  // The buffer is larger than what is queued, so one call returns both the remaining bytes and the
  // failure.
  last = c.read(mid_body, buf, sizeof buf);
  EXPECT_EQ(last.n, 1'234u) << "bytes before the loss stay readable";
  EXPECT_EQ(last.st, status::failed);
  EXPECT_EQ(last.err.message, "unexpected EOF");
  last = c.read(done, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, last.n), "complete");
  EXPECT_EQ(last.st, status::eof);
  EXPECT_FALSE(c.can_take_new_stream());
  EXPECT_FALSE(http::h2::session_inspector::want_read(c));
  // After the loss even well-formed input is refused, and so is a new request below.
  auto late = c.receive(frame_writer::settings());
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message, "http2: connection closed");
  auto next = c.submit_get("example.com", "/", "https", {});
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error().message, "http2: connection closed");
}

TEST(H2SessionFailure, LossAfterGoawayWithErrorNamesIt) {
  client_session c = new_session();
  h2test::server_peer server;
  const std::int32_t id = get(c);
  h2test::pump(c, server);
  server.goaway(id, NGHTTP2_ENHANCE_YOUR_CALM);
  h2test::pump(c, server);
  // A GOAWAY with an error code does not fail streams it still covers. The code is remembered and
  // explains the loss when the connection then closes.
  EXPECT_EQ(c.failure(id), nullptr) << "stream 1 is at or below the last id";
  c.connection_lost();
  EXPECT_EQ(failure_text(c, id), "http2: server sent GOAWAY (ENHANCE_YOUR_CALM)");
}

fields promise_block() {
  return {{":method", "GET"}, {":path", "/pushed"}, {":scheme", "https"}, {":authority", "example.com"}};
}

// Push is off in our SETTINGS. Once the server has acknowledged them a
// PUSH_PROMISE is a connection error.
TEST(H2SessionFailure, PushPromiseAfterOurSettingsAreAcknowledgedEndsTheConnection) {
  client_session c = new_session();
  const std::int32_t id = get(c);
  (void)c.take_output();
  frame_writer w;
  // The ACK answers the client's own SETTINGS; from then on nghttp2 holds the server to "no push".
  ASSERT_TRUE(c.receive(frame_writer::settings() + frame_writer::frame(NGHTTP2_SETTINGS, NGHTTP2_FLAG_ACK, 0, ""))
                  .ok());
  (void)c.take_output();
  // Output was emptied just before, so what is taken below comes from this call. The promised id
  // is even, as server-opened streams are.
  auto r = c.receive(w.push_promise(id, 2, promise_block()));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "http2: connection error: PROTOCOL_ERROR: PUSH_PROMISE: protocol violation");
  EXPECT_EQ(failure_text(c, id), r.error().message);
  const std::string out = c.take_output();
  // A frame header is 9 bytes and a GOAWAY payload at least 8 (last stream id and error code).
  // Byte 3 of the header, after the three length bytes, is the frame type.
  ASSERT_GE(out.size(), 9u + 8u);
  EXPECT_EQ(out[3], NGHTTP2_GOAWAY) << "the client says why it ends the connection";
  EXPECT_FALSE(http::h2::session_inspector::want_read(c));
  EXPECT_FALSE(c.can_take_new_stream());
}

// Before the acknowledgement the server may not have seen them yet: the
// promised stream is declined (RST_STREAM CANCEL) and the request goes on.
TEST(H2SessionFailure, PushPromiseBeforeTheAcknowledgementIsRefused) {
  client_session c = new_session();
  const std::int32_t id = get(c);
  (void)c.take_output();
  frame_writer w;
  ASSERT_TRUE(c.receive(frame_writer::settings() + w.push_promise(id, 2, promise_block())).ok());
  const std::string out = c.take_output();
  EXPECT_NE(out.find(frame_writer::rst_stream(2, NGHTTP2_CANCEL)), std::string::npos);
  // The server may have sent the pushed response before it saw the reset. Those frames must be
  // ignored, though their header block still has to be decoded, since the next one continues the
  // same compression state.
  ASSERT_TRUE(c.receive(w.headers(2, {{":status", "200"}}, false) + frame_writer::data(2, "pushed", true) +
                        w.headers(id, {{":status", "200"}}, false) + frame_writer::data(id, "own", true))
                  .ok());
  char buf[16];
  base::read_result r = c.read(id, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, r.n), "own");
  EXPECT_EQ(r.st, status::eof);
  EXPECT_TRUE(c.can_take_new_stream());
}

// Hand-made answers that nghttp2's message checks reject: only the stream fails.
TEST(H2SessionFailure, MalformedAnswersFailTheStream) {
  struct row {
    const char* what;
    fields block;
    std::string body;
  };
  // "000" and "099" have the three digits nghttp2 asks for and are turned down by the session's
  // own test for a status below 200. The two content-length rows send 3 bytes against a declared 2
  // and 9.
  const row rows[] = {
      {"no :status", {{"content-type", "text/html"}}, ""},
      {"status 000 (found by fuzzing)", {{":status", "000"}}, ""},
      {"status 099", {{":status", "099"}}, "abc"},
      {"upper-case name", {{":status", "200"}, {"Content-Type", "text/html"}}, ""},
      {"connection-specific field", {{":status", "200"}, {"connection", "close"}}, ""},
      {"body longer than content-length", {{":status", "200"}, {"content-length", "2"}}, "abc"},
      {"body shorter than content-length", {{":status", "200"}, {"content-length", "9"}}, "abc"},
  };
  for (const row& t : rows) {
    SCOPED_TRACE(t.what);
    client_session c = new_session();
    const std::int32_t id = get(c);
    frame_writer w;
    // Without a body the HEADERS frame itself ends the stream; otherwise the DATA frame does.
    std::string in = frame_writer::settings() + w.headers(id, t.block, t.body.empty());
    if (!t.body.empty()) in += frame_writer::data(id, t.body, true);
    EXPECT_TRUE(c.receive(in).ok());
    const std::string why = failure_text(c, id);
    // Only the start is compared, because the reason after it differs from row to row.
    EXPECT_EQ(why.rfind("http2: malformed response on stream 1: ", 0), 0u) << why;
    EXPECT_TRUE(c.can_take_new_stream()) << "a stream error leaves the connection usable";
  }
}

TEST(H2SessionFailure, ServerThatDoesNotSpeakHttp2) {
  client_session c = new_session();
  const std::int32_t id = get(c);
  // The first nine bytes, "HTTP/1.1 ", are read as a frame header: "HTT" gives a length of
  // 4,740,180 and "P" the type 0x50, where a SETTINGS frame is due.
  auto r = c.receive("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(failure_text(c, id), r.error().message);
  EXPECT_EQ(r.error().message.rfind("http2: ", 0), 0u) << r.error().message;
  // The stored failure is returned before nghttp2 sees the bytes, so both later calls repeat the
  // first error word for word.
  auto again = c.receive(frame_writer::settings());
  ASSERT_FALSE(again.ok()) << "a failed connection stays failed";
  EXPECT_EQ(again.error().message, r.error().message);
  auto next = c.submit_get("example.com", "/", "https", {});
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.error().message, r.error().message);
}

}  // namespace
