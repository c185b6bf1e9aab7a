/*
 * Drives a client session through whole request and answer exchanges with an in-memory nghttp2
 * server and checks both ends: what the server decoded from the request, and what the client
 * offers as head, body, failure and stream count. The usual order is to submit a GET, pump it
 * across, queue an answer and pump again before looking at the result, because submitting and
 * responding only queue frames. Where the split of the bytes matters, the test moves them by hand
 * instead.
 */
#include "http/h2/session.h"
#include "http/h2/tests/support/session_inspector.h"

#include <gtest/gtest.h>

#include "http/h2/tests/support/test_peer.h"

namespace {

using h2test::fields;
using http::h2::client_session;
using status = base::read_result::status;

// EXPECT is used because gtest's ASSERT macros return without a value, so they do not compile in a
// function that returns one.
client_session new_session() {
  auto s = client_session::create();
  EXPECT_TRUE(s.ok());
  return std::move(s).value();
}

std::int32_t get(client_session& c, std::string_view path, std::vector<http::h2::request_field> extra = {}) {
  auto id = c.submit_get("example.com", path, "https", extra);
  EXPECT_TRUE(id.ok()) << (id.ok() ? "" : id.error().message);
  return id.ok() ? *id : -1;
}

TEST(H2Session, RequestHeaderBlockInOrderWithLowerCaseNames) {
  client_session c = new_session();
  h2test::server_peer server;
  const http::h2::request_field extra[] = {{"Authorization", "Basic dTpw"}, {"Referer", "https://a.test/x"}};
  auto id = c.submit_get("example.com:8443", "/a/b?q=1&r", "https", extra);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, 1);
  h2test::pump(c, server);

  const h2test::seen_request& r = server.requests().at(1);
  // The pseudo-fields must come before the regular ones in HTTP/2; the caller's fields follow in
  // their given order, and the fixed two close the block.
  const fields want{{":authority", "example.com:8443"},
                    {":method", "GET"},
                    {":path", "/a/b?q=1&r"},
                    {":scheme", "https"},
                    {"authorization", "Basic dTpw"},
                    {"referer", "https://a.test/x"},
                    {"accept-encoding", "gzip"},
                    {"user-agent", "crawler/2.0"}};
  EXPECT_EQ(r.header_fields, want);
  EXPECT_TRUE(r.end_stream) << "a GET carries no body";
  // Credentials never enter the compression tables.
  EXPECT_EQ(r.flags[4] & NGHTTP2_NV_FLAG_NO_INDEX, NGHTTP2_NV_FLAG_NO_INDEX);
  // Indexes 0 to 3 are the pseudo-fields, so 4 is authorization and 5 is referer, an extra field
  // that may be indexed.
  EXPECT_EQ(r.flags[5] & NGHTTP2_NV_FLAG_NO_INDEX, 0);

  // Without extra fields the block is the pseudo-fields and the two fixed ones.
  auto id2 = c.submit_get("example.com", "/", "https", {});
  ASSERT_TRUE(id2.ok());
  h2test::pump(c, server);
  const fields want2{{":authority", "example.com"}, {":method", "GET"},           {":path", "/"},
                     {":scheme", "https"},          {"accept-encoding", "gzip"}, {"user-agent", "crawler/2.0"}};
  EXPECT_EQ(server.requests().at(*id2).header_fields, want2);
}

TEST(H2Session, AnnouncesSettingsAndConnectionWindow) {
  client_session c = new_session();
  h2test::server_peer server;
  h2test::pump(c, server);
  nghttp2_session* s = server.raw();
  EXPECT_EQ(nghttp2_session_get_remote_settings(s, NGHTTP2_SETTINGS_ENABLE_PUSH), 0u);
  EXPECT_EQ(nghttp2_session_get_remote_settings(s, NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE), 10'485'760u);
  // This setting covers streams alone. The connection window starts at 65,535 and grows through
  // WINDOW_UPDATE, so the next line checks it apart.
  EXPECT_EQ(nghttp2_session_get_remote_settings(s, NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE), http::h2::k_window_bytes);
  EXPECT_EQ(nghttp2_session_get_remote_window_size(s), static_cast<std::int32_t>(http::h2::k_window_bytes));
}

// The server's bytes for one answer, fed whole and one byte at a time: the
// result must not depend on where reads split the frames.
TEST(H2Session, AnswerWithBodyWholeAndByteByByte) {
  for (const bool byte_by_byte : {false, true}) {
    SCOPED_TRACE(byte_by_byte ? "byte by byte" : "whole");
    client_session c = new_session();
    h2test::server_peer server;
    const std::int32_t id = get(c, "/page");
    // No pump here: it would deliver the server's SETTINGS early. Taken by hand, the answer below
    // also holds SETTINGS, so those bytes are split as well.
    server.receive(c.take_output());
    server.respond(id, 200, {{"content-type", "text/html"}, {"x-dup", "1"}, {"x-dup", "2"}}, "<p>hello</p>");
    const std::string answer = server.take_output();
    if (byte_by_byte) {
      for (char ch : answer) ASSERT_TRUE(c.receive(std::string_view(&ch, 1)).ok());
    } else {
      ASSERT_TRUE(c.receive(answer).ok());
    }
    const http::h2::response_head* head = c.head(id);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->status, 200);
    const std::vector<http::h2::header_field> want{{"content-type", "text/html"}, {"x-dup", "1"}, {"x-dup", "2"}};
    EXPECT_EQ(head->fields, want);

    // Five bytes against a body of 12, so at least three reads are needed and the rest must
    // survive between them.
    char buf[5];
    std::string body;
    base::read_result r;
    do {
      r = c.read(id, buf, sizeof buf);
      body.append(buf, r.n);
    } while (r.st == status::ok && r.n > 0);
    EXPECT_EQ(r.st, status::eof);
    EXPECT_EQ(body, "<p>hello</p>");
    EXPECT_EQ(c.read(id, buf, sizeof buf).st, status::eof) << "eof repeats";
    EXPECT_EQ(c.failure(id), nullptr);
    // The stream counts as ended although close_stream was not called and its head can still be
    // read.
    EXPECT_EQ(http::h2::session_inspector::active_streams(c), 0u);
  }
}

TEST(H2Session, SequentialStreamsOnOneConnection) {
  client_session c = new_session();
  h2test::server_peer server;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c.can_take_new_stream());
    const std::int32_t id = get(c, "/n" + std::to_string(i));
    // Client streams have odd ids in rising order: 1, 3, 5.
    EXPECT_EQ(id, 1 + 2 * i);
    h2test::pump(c, server);
    // Field 2 is :path, after :authority and :method.
    EXPECT_EQ(server.requests().at(id).header_fields[2].second, "/n" + std::to_string(i));
    server.respond(id, i == 1 ? 404 : 200, {}, "body " + std::to_string(i));
    h2test::pump(c, server);
    ASSERT_NE(c.head(id), nullptr);
    EXPECT_EQ(c.head(id)->status, i == 1 ? 404 : 200);
    base::read_result last;
    EXPECT_EQ(h2test::read_all(c, server, id, &last), "body " + std::to_string(i));
    EXPECT_EQ(last.st, status::eof);
    c.close_stream(id);
    EXPECT_EQ(c.head(id), nullptr) << "closed streams are forgotten";
    char buf[4];
    const base::read_result gone = c.read(id, buf, sizeof buf);
    EXPECT_EQ(gone.st, status::failed);
    EXPECT_EQ(gone.err.message, "http2: unknown stream " + std::to_string(id));
  }
  // All three streams are closed, yet the idle connection must go on reading.
  EXPECT_TRUE(http::h2::session_inspector::want_read(c));
}

// Two streams answered at once: DATA frames interleave on the wire and each
// body must get only its own bytes.
TEST(H2Session, ConcurrentStreamsKeepTheirBodiesApart) {
  client_session c = new_session();
  h2test::server_peer server;
  const std::int32_t a = get(c, "/a");
  const std::int32_t b = get(c, "/b");
  h2test::pump(c, server);
  server.respond(a, 200, {}, std::string(40'000, 'a'));
  server.respond(b, 200, {}, std::string(50'000, 'b'));
  h2test::pump(c, server);
  // b is drained first although a was asked for and answered first, so a's bytes have to wait in
  // their own buffer.
  EXPECT_EQ(h2test::read_all(c, server, b), std::string(50'000, 'b'));
  EXPECT_EQ(h2test::read_all(c, server, a), std::string(40'000, 'a'));
}

TEST(H2Session, InterimAnswersPassedOverUpToFive) {
  struct row {
    int interim;
    bool fails;
  };
  for (const row& t : {row{0, false}, row{5, false}, row{6, true}}) {
    SCOPED_TRACE(t.interim);
    client_session c = new_session();
    h2test::server_peer server;
    const std::int32_t id = get(c, "/");
    h2test::pump(c, server);
    // The statuses alternate 100, 103, 100 and so on. They are queued along with the final answer,
    // so in the row of six the client is sent a 200 behind the interim answer that breaks the
    // limit.
    for (int i = 0; i < t.interim; ++i) server.send_headers(id, i % 2 ? 103 : 100, {{"link", "</s.css>"}});
    server.respond(id, 200, {{"x-final", "yes"}}, "done");
    h2test::pump(c, server);
    if (t.fails) {
      ASSERT_NE(c.failure(id), nullptr);
      EXPECT_EQ(c.failure(id)->message, "too many 1xx responses");
      // The later 200 must not bring a head to a stream that has already failed.
      EXPECT_EQ(c.head(id), nullptr);
      EXPECT_EQ(server.requests().at(id).reset_code, static_cast<std::uint32_t>(NGHTTP2_CANCEL));
      char buf[8];
      base::read_result r = c.read(id, buf, sizeof buf);
      EXPECT_EQ(r.st, status::failed);
      EXPECT_EQ(r.err.message, "too many 1xx responses");
    } else {
      EXPECT_EQ(c.failure(id), nullptr);
      ASSERT_NE(c.head(id), nullptr);
      EXPECT_EQ(c.head(id)->status, 200);
      const std::vector<http::h2::header_field> want{{"x-final", "yes"}};
      EXPECT_EQ(c.head(id)->fields, want) << "interim fields do not leak into the final head";
      EXPECT_EQ(c.interim_count(id), t.interim);
      EXPECT_EQ(h2test::read_all(c, server, id), "done");
    }
  }
}

TEST(H2Session, TrailersEndTheBodyAndStayOutOfTheHead) {
  client_session c = new_session();
  h2test::server_peer server;
  const std::int32_t id = get(c, "/");
  h2test::pump(c, server);
  // A body of three fixed bytes, none generated and none held back. The trailer makes the server
  // leave END_STREAM off the last DATA frame, so the client must find the end of the body in the
  // trailer block.
  server.respond(id, 200, {{"trailer", "x-checksum"}}, "abc", 0, SIZE_MAX, {{"x-checksum", "42"}});
  h2test::pump(c, server);
  base::read_result last;
  EXPECT_EQ(h2test::read_all(c, server, id, &last), "abc");
  EXPECT_EQ(last.st, status::eof);
  ASSERT_NE(c.head(id), nullptr);
  const std::vector<http::h2::header_field> want{{"trailer", "x-checksum"}};
  EXPECT_EQ(c.head(id)->fields, want);
}

TEST(H2Session, NewStreamsWithinTheServersConcurrencyLimit) {
  client_session c = new_session();
  h2test::server_peer server({{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 1}});
  // Brings the server's SETTINGS over; until then the client cannot know the limit of 1.
  h2test::pump(c, server);
  ASSERT_TRUE(c.can_take_new_stream());
  const std::int32_t id = get(c, "/");
  h2test::pump(c, server);
  EXPECT_FALSE(c.can_take_new_stream()) << "one stream open, limit 1";
  server.respond(id, 200, {}, "x");
  h2test::pump(c, server);
  EXPECT_EQ(h2test::read_all(c, server, id), "x");
  // The slot is freed by the end of the stream alone; close_stream is not called.
  EXPECT_TRUE(c.can_take_new_stream()) << "the stream has ended";
}

}  // namespace
