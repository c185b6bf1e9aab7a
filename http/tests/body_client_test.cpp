// Bodies against loopback servers: the three framings, gzip, and the read
// failures of broken bodies.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "http/client.h"
#include "tests/support/server/replies.h"
#include "tests/support/server/test_server.h"
#include "http/tests/support/read_all.h"

namespace {

using testsupport::reply;
using testsupport::test_server;

std::string chunked(std::initializer_list<std::string_view> pieces, std::string_view fields = {}) {
  std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + std::string(fields) + "\r\n";
  for (auto p : pieces) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx;ext=1", p.size());
    out += size;
    out += "\r\n";
    out += p;
    out += "\r\n";
  }
  return out + "0\r\nTrailer-Field: t\r\n\r\n";
}

bool has_field(const http::response& r, std::string_view name) {
  for (const auto& f : r.header) {
    if (f.name == name) return true;
  }
  return false;
}

TEST(Bodies, ThreeFramingsReadWholeAtEveryPieceSize) {
  const std::string text = "<html><body><a href=\"/x\">x</a></body></html>";
  test_server srv([&](testsupport::server_connection& c, int) {
    for (;;) {
      auto head = c.read_head();
      if (!head) return;
      const std::string t = testsupport::target_of(*head);
      if (t == "/length") c.write(reply(200, "OK", text));
      if (t == "/chunked") c.write(chunked({text.substr(0, 7), text.substr(7, 1), text.substr(8)}));
      if (t == "/close") {
        c.write("HTTP/1.1 200 OK\r\n\r\n" + text);
        return;  // the end of the connection ends the body
      }
    }
  });
  http::client c;
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
    for (const char* path : {"/length", "/chunked", "/close"}) {
      auto r = c.get(srv.base() + path);
      ASSERT_TRUE(r.ok()) << path << ": " << r.error().message;
      std::string error;
      EXPECT_EQ(http_test::read_all(*r->body, &error, piece), text) << path << " piece " << piece;
      EXPECT_EQ(error, "") << path;
      EXPECT_EQ(r->content_length, path == std::string("/length") ? static_cast<std::int64_t>(text.size()) : -1);
    }
  }
}

TEST(Bodies, StreamedAsThePartsArrive) {
  std::atomic<bool> first_part_read{false};
  test_server srv([&](testsupport::server_connection& c, int) {
    if (!c.read_head()) return;
    c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n");
    // The rest only once the client has read the first part (bounded wait).
    for (int i = 0; i < 1000 && !first_part_read; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    c.write("6\r\nsecond\r\n0\r\n\r\n");
  });
  http::client c;
  auto r = c.get(srv.base() + "/");
  ASSERT_TRUE(r.ok()) << r.error().message;
  char buf[64];
  auto got = r->body->read(buf, sizeof buf);
  ASSERT_EQ(got.st, base::read_result::status::ok);
  EXPECT_EQ(std::string(buf, got.n), "first");
  first_part_read = true;
  EXPECT_EQ(http_test::read_all(*r->body), "second");
}

TEST(Bodies, GzipInAnyCaseIsDecodedAndItsFieldsRemoved) {
  const std::string page(10000, 'z');
  test_server srv(test_server::answering([&](const std::string& head, int, int) {
    if (testsupport::target_of(head) == "/gz") {
      return reply(200, "OK", testsupport::gzip(page), "Content-Encoding: GZIP\r\nX-After: 1\r\n");
    }
    return reply(200, "OK", "raw-bytes", "Content-Encoding: br\r\n");
  }));
  http::client c;
  auto r = c.get(srv.base() + "/gz");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->content_length, -1);
  EXPECT_FALSE(has_field(*r, "Content-Encoding"));
  EXPECT_FALSE(has_field(*r, "Content-Length"));
  EXPECT_TRUE(has_field(*r, "X-After"));
  EXPECT_EQ(http_test::read_all(*r->body), page);

  auto other = c.get(srv.base() + "/br");
  ASSERT_TRUE(other.ok()) << other.error().message;
  EXPECT_EQ(other->content_length, 9);
  EXPECT_TRUE(has_field(*other, "Content-Encoding"));
  EXPECT_EQ(http_test::read_all(*other->body), "raw-bytes");
  EXPECT_EQ(srv.connections(), 1);  // reading the gzip body to its end freed the connection
}

TEST(Bodies, BrokenBodiesFailTheRead) {
  test_server srv([](testsupport::server_connection& c, int) {
    auto head = c.read_head();
    if (!head) return;
    const std::string t = testsupport::target_of(*head);
    if (t == "/short-chunked") c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nonly part");
    if (t == "/short-length") c.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part");
    if (t == "/bad-chunk") c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
    if (t == "/bad-gzip") c.write(reply(200, "OK", "this is not gzip at all", "Content-Encoding: gzip\r\n"));
    if (t == "/cut-gzip") {
      std::string z = testsupport::gzip(std::string(5000, 'q'));
      c.write(reply(200, "OK", z.substr(0, z.size() / 2), "Content-Encoding: gzip\r\n"));
    }
    if (t == "/gzip-checksum") {
      std::string z = testsupport::gzip("checksummed");
      z[z.size() - 6] = static_cast<char>(z[z.size() - 6] ^ 1);  // inside the CRC-32 of the trailer
      c.write(reply(200, "OK", z, "Content-Encoding: gzip\r\n"));
    }
    // closing ends the connection
  });
  struct row {
    const char* path;
    const char* reason;
  };
  const row rows[] = {
      {"/short-chunked", "unexpected EOF"},
      {"/short-length", "unexpected EOF"},
      {"/bad-chunk", "malformed HTTP response: bad chunk"},
      {"/bad-gzip", "gzip: invalid header"},
      {"/cut-gzip", "unexpected EOF"},
      {"/gzip-checksum", "gzip: invalid checksum"},
  };
  http::client c;
  for (const row& r : rows) {
    auto got = c.get(srv.base() + r.path);
    ASSERT_TRUE(got.ok()) << r.path << ": " << got.error().message;
    std::string error;
    http_test::read_all(*got->body, &error);
    EXPECT_EQ(error, r.reason) << r.path;
    // A failed body keeps failing.
    char b[4];
    EXPECT_EQ(got->body->read(b, sizeof b).st, base::read_result::status::failed) << r.path;
  }
}

}  // namespace
