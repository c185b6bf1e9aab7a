// HTTP/2 servers that misbehave, written frame by frame on a loopback TLS
// server that selects "h2": a reset stream, GOAWAY and a connection lost
// before or in the middle of a body each end the fetch or the body read
// with a reason; a reset body leaves its connection usable. Also the idle
// HTTP/2 connection that the client closes when its idle lifetime is up.

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "http/client.h"
#include "http/tests/support/client_access.h"
#include "tests/support/server/test_certs.h"
#include "tests/support/server/replies.h"
#include "tests/support/server/test_server.h"
#include "http/tests/support/read_all.h"

namespace {

using testsupport::server_connection;
using testsupport::test_server;

// Frame types and flags (RFC 9113, section 6).
constexpr std::uint8_t k_data = 0x0, k_headers = 0x1, k_rst_stream = 0x3, k_settings = 0x4, k_goaway = 0x7;
constexpr std::uint8_t k_end_stream = 0x1, k_end_headers = 0x4, k_ack = 0x1;
constexpr std::uint32_t k_no_error = 0x0, k_internal_error = 0x2, k_cancel = 0x8, k_enhance_your_calm = 0xb;
constexpr std::size_t k_preface_size = 24;

std::string u32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, std::string_view payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::string f{static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n), static_cast<char>(type),
                static_cast<char>(flags)};
  return f + u32(stream) + std::string(payload);
}

// ":status 200" from the static table, and "content-length" with a literal
// value that is not indexed.
std::string status_200_with_length(std::size_t length) {
  const std::string value = std::to_string(length);
  return std::string("\x88\x0f\x0d", 3) + static_cast<char>(value.size()) + value;
}

/// The client's frames as a server reads them, after the preface.
class client_frames {
 public:
  explicit client_frames(server_connection& c) : c_(c) {}

  /// Reads until a frame of `type` on `stream` whose flags include `flags`
  /// has arrived (frames already seen count once); false if none came.
  bool wait_for(std::uint8_t type, std::uint32_t stream, std::uint8_t flags = 0) {
    for (int reads = 0; reads < 50; ++reads) {
      while (in_.size() >= pos_ + 9) {
        const auto* p = reinterpret_cast<const unsigned char*>(in_.data() + pos_);
        const std::uint32_t len = (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
        const std::uint32_t id = (std::uint32_t(p[5] & 0x7f) << 24) | (std::uint32_t(p[6]) << 16) |
                                 (std::uint32_t(p[7]) << 8) | p[8];
        if (in_.size() < pos_ + 9 + len) break;
        pos_ += 9 + len;
        if (p[3] == type && id == stream && (p[4] & flags) == flags) return true;
      }
      std::string more = c_.read_some();
      if (more.empty()) return false;
      in_ += more;
    }
    return false;
  }

 private:
  server_connection& c_;
  std::string in_;
  std::size_t pos_ = k_preface_size;
};

/// The start of every connection: waits for the request on stream 1, sends
/// the server's SETTINGS and the ACK of the client's, and waits for the
/// client's ACK, after which the client sends nothing unasked (so a close
/// that follows is seen as a clean end, never a reset).
bool start(client_frames& f, server_connection& c) {
  if (!f.wait_for(k_headers, 1)) return false;
  c.write(frame(k_settings, 0, 0, "") + frame(k_settings, k_ack, 0, ""));
  return f.wait_for(k_settings, 0, k_ack);
}

std::string goaway(std::uint32_t last_stream, std::uint32_t code) {
  return frame(k_goaway, 0, 0, u32(last_stream) + u32(code));
}

class H2Failures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testsupport::test_certs::make(); }
  void SetUp() override {
    ctx_ = testsupport::server_context("server", testsupport::server_alpn::h2_only);
  }
  void TearDown() override { SSL_CTX_free(ctx_); }
  SSL_CTX* ctx_ = nullptr;
};

TEST_F(H2Failures, ResetOrGoawayBeforeTheHeadFailsTheFetch) {
  struct row {
    std::string name;
    std::string answer;
    std::string reason;
  };
  const row rows[] = {
      {"RST_STREAM", frame(k_rst_stream, 0, 1, u32(k_internal_error)), "http2: server reset stream 1: INTERNAL_ERROR"},
      {"GOAWAY below the stream", goaway(0, k_no_error),
       "http2: server sent GOAWAY (NO_ERROR); stream 1 was not processed"},
      {"closed before any answer", "", "connection closed before response"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    test_server srv([&](server_connection& c, int) {
      client_frames f(c);
      if (!start(f, c)) return;
      if (r.answer.empty()) return;  // the handler's end closes the connection
      c.write(r.answer);
      (void)c.read_some();  // open until the client is done
    }, ctx_);
    http::client c;
    auto got = c.get(srv.base("https") + "/");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message, "Get \"" + srv.base("https") + "/\": " + r.reason);
    EXPECT_EQ(srv.connections(), 1);  // a new connection's failure is not repeated
  }
}

TEST_F(H2Failures, BodyCutShortFailsItsReadAfterTheBytesThatCame) {
  struct row {
    std::string name;
    std::string after_part;  // what follows "hello" (then the connection closes)
    std::string reason;
  };
  const row rows[] = {
      {"connection lost", "", "unexpected EOF"},
      {"RST_STREAM", frame(k_rst_stream, 0, 1, u32(k_cancel)), "http2: server reset stream 1: CANCEL"},
      {"GOAWAY with an error", goaway(1, k_enhance_your_calm), "http2: server sent GOAWAY (ENHANCE_YOUR_CALM)"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    test_server srv([&](server_connection& c, int) {
      client_frames f(c);
      if (!start(f, c)) return;
      c.write(frame(k_headers, k_end_headers, 1, status_200_with_length(10)) + frame(k_data, 0, 1, "hello") +
              r.after_part);
    }, ctx_);
    http::client c;
    auto got = c.get(srv.base("https") + "/");
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(got->proto, "HTTP/2.0");
    EXPECT_EQ(got->content_length, 10);
    std::string error;
    EXPECT_EQ(http_test::read_all(*got->body, &error), "hello");
    EXPECT_EQ(error, r.reason);
  }
}

TEST_F(H2Failures, GoawayThenTcpResetFailsWithTheGoaway) {
  // The server says why it is going away, then drops the connection with a
  // reset (the kernel hands over the bytes that came before it first): the
  // GOAWAY, not the reset it explains, is the reason. A GOAWAY without an
  // error that still covers the stream explains nothing, so there the reset
  // is the reason.
  struct row {
    std::string name;
    std::string before_goaway;  // the part of the answer sent first
    std::string goaway;
    std::string fetch_reason;   // empty: the fetch succeeds, its body fails
    std::string body_reason;    // the body read's failure after "hello"
  };
  const std::string head_and_part =
      frame(k_headers, k_end_headers, 1, status_200_with_length(10)) + frame(k_data, 0, 1, "hello");
  const std::string reset = "the reset";
  const row rows[] = {
      {"before the head", "", goaway(1, k_enhance_your_calm), "http2: server sent GOAWAY (ENHANCE_YOUR_CALM)", ""},
      {"in the body", head_and_part, goaway(1, k_internal_error), "", "http2: server sent GOAWAY (INTERNAL_ERROR)"},
      {"stream not processed", "", goaway(0, k_no_error),
       "http2: server sent GOAWAY (NO_ERROR); stream 1 was not processed", ""},
      {"no error, stream covered", "", goaway(1, k_no_error), reset, ""},
      {"no error, in the body", head_and_part, goaway(1, k_no_error), "", reset},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    test_server srv([&](server_connection& c, int) {
      client_frames f(c);
      if (!start(f, c)) return;
      c.write(r.before_goaway + r.goaway);
      c.reset();
    }, ctx_);
    auto text = [&](const std::string& reason) {
      return reason == reset ? "read tls 127.0.0.1:" + std::to_string(srv.port()) + ": connection reset by peer"
                             : reason;
    };
    http::client c;
    auto got = c.get(srv.base("https") + "/");
    if (!r.fetch_reason.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message, "Get \"" + srv.base("https") + "/\": " + text(r.fetch_reason));
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().message;
    std::string error;
    EXPECT_EQ(http_test::read_all(*got->body, &error), "hello");
    EXPECT_EQ(error, text(r.body_reason));
  }
}

TEST_F(H2Failures, ResetBodyLeavesTheConnectionForTheNextFetch) {
  test_server srv([&](server_connection& c, int) {
    client_frames f(c);
    if (!start(f, c)) return;
    c.write(frame(k_headers, k_end_headers, 1, status_200_with_length(10)) + frame(k_data, 0, 1, "part") +
            frame(k_rst_stream, 0, 1, u32(k_internal_error)));
    if (!f.wait_for(k_headers, 3)) return;
    c.write(frame(k_headers, k_end_headers, 3, status_200_with_length(2)) + frame(k_data, k_end_stream, 3, "ok"));
    (void)c.read_some();
  }, ctx_);
  http::client c;
  auto first = c.get(srv.base("https") + "/1");
  ASSERT_TRUE(first.ok()) << first.error().message;
  std::string error;
  EXPECT_EQ(http_test::read_all(*first->body, &error), "part");
  EXPECT_EQ(error, "http2: server reset stream 1: INTERNAL_ERROR");
  auto second = c.get(srv.base("https") + "/2");
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(http_test::read_all(*second->body), "ok");
  EXPECT_EQ(srv.connections(), 1);
}

TEST_F(H2Failures, GoawayOnAnIdleConnectionSendsTheNextFetchOnANewOne) {
  test_server srv([&](server_connection& c, int index) {
    client_frames f(c);
    if (!start(f, c)) return;
    std::string answer = frame(k_headers, k_end_headers | k_end_stream, 1, "\x88");
    // The first connection says goodbye once its one stream is answered.
    if (index == 0) answer += goaway(1, k_no_error);
    c.write(answer);
    (void)c.read_some();
  }, ctx_);
  http::client c;
  for (int i = 0; i < 2; ++i) {
    auto r = c.get(srv.base("https") + "/" + std::to_string(i));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->status, "200 OK");
    EXPECT_EQ(http_test::read_all(*r->body), "");
  }
  EXPECT_EQ(srv.connections(), 2);
}

TEST_F(H2Failures, UnansweredStreamOnAReusedConnectionIsSentAgainOnANewOne) {
  // The first connection answers stream 1; when stream 3 comes it either
  // says it will not process it, or just goes away. Either way the request
  // goes out once more on a new connection, whose answer is the result.
  for (bool with_goaway : {true, false}) {
    SCOPED_TRACE(with_goaway ? "GOAWAY above the last stream" : "connection closed");
    test_server srv([&](server_connection& c, int index) {
      client_frames f(c);
      if (!start(f, c)) return;
      const std::string who = index == 0 ? "first" : "second";
      c.write(frame(k_headers, k_end_headers, 1, status_200_with_length(who.size())) +
              frame(k_data, k_end_stream, 1, who));
      if (index != 0) {
        (void)c.read_some();
        return;
      }
      if (!f.wait_for(k_headers, 3)) return;
      if (with_goaway) {
        c.write(goaway(1, k_no_error));
        (void)c.read_some();
      }
    }, ctx_);
    http::client c;
    EXPECT_EQ(http_test::read_all(*c.get(srv.base("https") + "/a")->body), "first");
    auto again = c.get(srv.base("https") + "/b");
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(http_test::read_all(*again->body), "second");
    EXPECT_EQ(srv.connections(), 2);
  }
}

TEST_F(H2Failures, IdleConnectionClosesAtItsLifetimeWhileAnotherFetchRuns) {
  // As over HTTP/1.1: the idle HTTP/2 connection is closed (TLS, session
  // and socket) by the client's own thread while a plain HTTP server holds
  // its answer until that close has been seen, for 5 s at most.
  using namespace std::chrono_literals;
  std::atomic<bool> idle_closed{false};
  test_server h2srv([&](server_connection& c, int) {
    client_frames f(c);
    if (!start(f, c)) return;
    c.write(frame(k_headers, k_end_headers | k_end_stream, 1, "\x88"));
    // Whatever the client still says, then its end (bounded by reads, and
    // each read by the server's 10 s silence limit).
    for (int reads = 0; reads < 20; ++reads) {
      if (c.read_some().empty()) {
        idle_closed = true;
        return;
      }
    }
  }, ctx_);
  test_server slow(test_server::answering([&](const std::string&, int, int) {
    for (int i = 0; i < 500 && !idle_closed; ++i) std::this_thread::sleep_for(10ms);
    return testsupport::reply(200, "OK", idle_closed ? "after the close" : "before the close");
  }));
  auto c = http::detail::client_access::with_idle_lifetime({}, 200ms);
  auto a = c->get(h2srv.base("https") + "/");
  ASSERT_TRUE(a.ok()) << a.error().message;
  EXPECT_EQ(a->proto, "HTTP/2.0");
  EXPECT_EQ(http_test::read_all(*a->body), "");
  auto b = c->get(slow.base() + "/");
  ASSERT_TRUE(b.ok()) << b.error().message;
  EXPECT_EQ(http_test::read_all(*b->body), "after the close");
  EXPECT_EQ(h2srv.connections(), 1);
}

TEST_F(H2Failures, SilentServerFailsAtTheReadIdleLimit) {
  test_server srv([&](server_connection& c, int) {
    client_frames f(c);
    if (!start(f, c)) return;
    (void)c.read_some();  // no answer until the client gives up
  }, ctx_);
  http::client c(http::client_options{.read_idle_timeout = std::chrono::milliseconds(300)});
  auto got = c.get(srv.base("https") + "/");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "Get \"" + srv.base("https") + "/\": read tls 127.0.0.1:" +
                                     std::to_string(srv.port()) + ": timed out");
}

}  // namespace
