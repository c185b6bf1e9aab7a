// HTTP/1.1 bodies against loopback servers that send framing without end —
// a chunk-size line or a trailer section that never finishes — and bodies
// read with room for whole socket reads, which go straight into the
// caller's buffer.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "http/client.h"
#include "http/tests/support/flood_server.h"
#include "tests/support/server/test_server.h"
#include "http/tests/support/read_all.h"

namespace {

using http_test::flood_server;
using testsupport::server_connection;
using testsupport::test_server;

TEST(HostileBodies, EndlessFramingFailsTheReadOnceOverItsBound) {
  struct row {
    const char* name;
    std::string start;  // after the head
    std::string unit;   // repeated for ever
    std::string body;   // read before the failure
    std::string error;
  };
  const row rows[] = {
      {"chunk-size line", "1;ext=", "a", "", "malformed HTTP response: chunk-size line too long"},
      {"chunk-size line after a chunk", "5\r\nhello\r\n1;ext=", "a", "hello",
       "malformed HTTP response: chunk-size line too long"},
      {"trailer section", "5\r\nhello\r\n0\r\n", "X: y\r\n", "hello",
       "malformed HTTP response: trailer section too large"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    flood_server srv("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + r.start, r.unit);
    http::client c;
    auto got = c.get(srv.base() + "/");
    ASSERT_TRUE(got.ok()) << got.error().message;
    std::string error;
    EXPECT_EQ(http_test::read_all(*got->body, &error, std::size_t{16} * 1024), r.body);
    EXPECT_EQ(error, r.error);
    got->body.reset();
    // The client gave up and closed long before the server's own end.
    for (int i = 0; i < 200 && !srv.client_left(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(srv.client_left());
  }
}

struct chunked_answer {
  std::string wire;
  std::string body;
};

/// A chunked answer of `total` body bytes in chunks of many sizes, some
/// above and some below a socket read.
chunked_answer make_chunked(std::size_t total) {
  chunked_answer a;
  a.wire = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::size_t sizes[] = {1, 700, std::size_t{16} * 1024, 3, 40000, 16 * 1024 - 5, 5000};
  for (std::size_t i = 0; a.body.size() < total; ++i) {
    const std::size_t n = std::min(sizes[i % std::size(sizes)], total - a.body.size());
    std::string data;
    for (std::size_t k = 0; k < n; ++k) data += static_cast<char>('a' + (a.body.size() + k) % 251 % 26);
    char line[32];
    std::snprintf(line, sizeof line, "%zx;e=%zu\r\n", n, i);
    a.wire += line + data + "\r\n";
    a.body += data;
  }
  a.wire += "0\r\nT: x\r\n\r\n";
  return a;
}

TEST(HostileBodies, WholeReadsIntoTheCallersBufferKeepTheBodyAndTheConnection) {
  // The server writes in uneven pieces, so chunk-size lines and line ends
  // are split across socket reads; the second request shows the body's end
  // was seen and the connection kept.
  const chunked_answer chunked = make_chunked(std::size_t{300} * 1000);
  const std::string plain(std::size_t{200} * 1000, 'p');
  const std::string by_length = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(plain.size()) + "\r\n\r\n" + plain;
  for (std::size_t room : {std::size_t{16} * 1024, std::size_t{64} * 1024, std::size_t{1} << 20}) {
    SCOPED_TRACE("room " + std::to_string(room));
    test_server srv([&](server_connection& c, int) {
      for (int request = 0; request < 2; ++request) {
        if (!c.read_head()) return;
        const std::string& wire = request == 0 ? chunked.wire : by_length;
        const std::size_t pieces[] = {1, 2, 7, 1000, 4093, 17000, 3};
        for (std::size_t at = 0, i = 0; at < wire.size(); ++i) {
          const std::size_t n = std::min(pieces[i % std::size(pieces)], wire.size() - at);
          if (!c.write(std::string_view(wire).substr(at, n))) return;
          at += n;
        }
      }
      (void)c.read_some();  // open until the client is done
    });
    http::client c;
    auto first = c.get(srv.base() + "/chunked");
    ASSERT_TRUE(first.ok()) << first.error().message;
    std::string error;
    EXPECT_EQ(http_test::read_all(*first->body, &error, room), chunked.body);
    EXPECT_EQ(error, "");
    auto second = c.get(srv.base() + "/length");
    ASSERT_TRUE(second.ok()) << second.error().message;
    EXPECT_EQ(http_test::read_all(*second->body, &error, room), plain);
    EXPECT_EQ(error, "");
    EXPECT_EQ(srv.connections(), 1);
  }
}

TEST(HostileBodies, BytesAfterTheAnswerReadWholeStillKeepTheConnectionFromReuse) {
  // Bytes nobody asked for after the answer, in the same socket read as its
  // last bytes: the body ends where its length says; the connection is
  // out of step with its server and not used again.
  const std::string body(std::size_t{20} * 1000, 'b');
  test_server srv(test_server::answering([&](const std::string&, int, int) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body + "EXTRA";
  }));
  http::client c;
  for (int i = 0; i < 2; ++i) {
    auto got = c.get(srv.base() + "/");
    ASSERT_TRUE(got.ok()) << got.error().message;
    std::string error;
    EXPECT_EQ(http_test::read_all(*got->body, &error, std::size_t{64} * 1024), body);
    EXPECT_EQ(error, "");
  }
  EXPECT_EQ(srv.connections(), 2);
}

}  // namespace
