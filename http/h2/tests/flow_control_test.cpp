/*
 * Runs a client session against an in-memory nghttp2 server and checks that flow control neither
 * stalls a body nor lets more than one window of it pile up unread. A test submits a GET, pumps so
 * that the server knows the stream, and then has the server answer with generated bytes whose
 * values depend on their offset. Reading is what lets the server send more, but it learns of that
 * only when a pump carries the client's output across, so the loops read until empty and then
 * pump.
 */
#include <gtest/gtest.h>

#include "http/h2/session.h"
#include "http/h2/tests/support/session_inspector.h"
#include "http/h2/tests/support/test_peer.h"

namespace {

using http::h2::client_session;
using status = base::read_result::status;

client_session new_session() {
  auto s = client_session::create();
  EXPECT_TRUE(s.ok());
  return std::move(s).value();
}

// Returns -1 when the request is refused, which is no valid stream id. The request is only queued
// here; pump must run before the server can answer it.
std::int32_t get(client_session& c) {
  auto id = c.submit_get("example.com", "/big", "https", {});
  EXPECT_TRUE(id.ok());
  return id.ok() ? *id : -1;
}

// Checks a generated body without keeping it: 64 MiB need not sit in memory twice.
struct body_check {
  std::size_t seen = 0;
  // SIZE_MAX means no mismatch; only the first is kept, as one lost byte would shift the rest.
  std::size_t first_bad = SIZE_MAX;
  void add(const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i, ++seen) {
      if (first_bad == SIZE_MAX && p[i] != h2test::body_byte(seen)) first_bad = seen;
    }
  }
};

TEST(FlowControl, LargeBodyThroughSmallReadsArrivesWhole) {
  constexpr std::size_t k_body = 64u << 20;
  client_session c = new_session();
  h2test::server_peer server;
  const std::int32_t id = get(c);
  h2test::pump(c, server);
  server.respond(id, 200, {}, "", k_body);

  body_check check;
  std::string buf(7'000, '\0');  // not a divisor of any frame size
  base::read_result r;
  std::size_t most_buffered = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    r = c.read(id, buf.data(), buf.size());
    check.add(buf.data(), r.n);
    if (r.st != status::ok) break;
    // An ok read of zero bytes means the buffer is empty but the body has not ended. If pump then
    // moves nothing, both ends are waiting for each other.
    if (r.n == 0) {
      ASSERT_GT(h2test::pump(c, server), 0) << "stalled after " << check.seen << " bytes";
      most_buffered = std::max(most_buffered, http::h2::session_inspector::buffered(c, id));
    }
  }
  EXPECT_EQ(r.st, status::eof);
  EXPECT_EQ(check.seen, k_body);
  EXPECT_EQ(check.first_bad, SIZE_MAX) << "wrong byte at " << check.first_bad;
  EXPECT_LE(most_buffered, http::h2::k_window_bytes);
}

// A reader that takes nothing: the server may fill the window and no more.
TEST(FlowControl, UnreadBytesAreBoundedByTheWindow) {
  constexpr std::size_t k_body = 40u << 20;
  client_session c = new_session();
  h2test::server_peer server;
  const std::int32_t id = get(c);
  h2test::pump(c, server);
  server.respond(id, 200, {}, "", k_body);
  h2test::pump(c, server);
  EXPECT_EQ(http::h2::session_inspector::buffered(c, id), http::h2::k_window_bytes);
  // Zero here shows that the window stopped the server, not a lack of body: 40 MiB were on offer.
  EXPECT_EQ(nghttp2_session_get_stream_remote_window_size(server.raw(), id), 0);

  body_check check;
  std::string buf(1 << 20, '\0');
  base::read_result r;
  for (int i = 0; i < 100'000; ++i) {
    r = c.read(id, buf.data(), buf.size());
    check.add(buf.data(), r.n);
    if (r.st != status::ok) break;
    if (r.n == 0) {
      ASSERT_GT(h2test::pump(c, server), 0);
    }
    ASSERT_LE(http::h2::session_inspector::buffered(c, id), http::h2::k_window_bytes);
  }
  EXPECT_EQ(r.st, status::eof);
  EXPECT_EQ(check.seen, k_body);
  EXPECT_EQ(check.first_bad, SIZE_MAX);
}

// Abandoning a stream with a full buffer must hand the connection window back;
// otherwise every later stream on the connection stalls. Both while the body
// is still coming and after it has ended (nghttp2 has then forgotten the
// stream).
TEST(FlowControl, ClosingAStreamReturnsItsUnreadBytesToTheConnection) {
  for (const std::size_t first_body : {std::size_t{20} << 20, std::size_t{http::h2::k_window_bytes}}) {
    SCOPED_TRACE(first_body);
    client_session c = new_session();
    h2test::server_peer server;
    const std::int32_t first = get(c);
    h2test::pump(c, server);
    server.respond(first, 200, {}, "", first_body);
    h2test::pump(c, server);
    ASSERT_EQ(http::h2::session_inspector::buffered(c, first), http::h2::k_window_bytes) << "connection window used up";
    const bool still_open = first_body > http::h2::k_window_bytes;
    c.close_stream(first);
    h2test::pump(c, server);
    EXPECT_EQ(server.requests().at(first).reset_code,
              still_open ? static_cast<std::uint32_t>(NGHTTP2_CANCEL) : 0xffffffffu)
        << "only a stream still open is reset";

    const std::int32_t second = get(c);
    h2test::pump(c, server);
    // Had the first stream's bytes stayed charged, the connection window would be zero and
    // read_all would report a stall after 0 bytes.
    server.respond(second, 200, {}, "", 20u << 20);
    base::read_result last;
    const std::string body = h2test::read_all(c, server, second, &last, 1 << 20);
    EXPECT_EQ(last.st, status::eof);
    EXPECT_EQ(body.size(), 20u << 20);
  }
}

}  // namespace
