// Memory that cannot be had while the session takes in frames is passed on
// as std::bad_alloc from the call that fed nghttp2 — not turned into a
// stream or connection failure, and never thrown across nghttp2's frames.
// The global allocation functions are replaced in this test program: while
// armed, every block of a MiB or more is refused, as by a heap that has run
// out of room for big blocks.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "http/h2/session.h"
#include "http/h2/tests/support/test_peer.h"

namespace {

bool g_refuse_big_blocks = false;
constexpr std::size_t k_big_block = 1 << 20;

}  // namespace

void* operator new(std::size_t n) {
  if (g_refuse_big_blocks && n >= k_big_block) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using h2test::fields;
using http::h2::client_session;

/// Refuses big blocks for its lifetime.
struct big_blocks_refused {
  big_blocks_refused() { g_refuse_big_blocks = true; }
  ~big_blocks_refused() { g_refuse_big_blocks = false; }
};

/// What became of feeding the client `bytes` with big blocks refused:
/// "thrown", or "taken" with the stream's failure if any.
std::string feed_refusing_big_blocks(client_session& c, std::int32_t id, const std::string& bytes) {
  std::string outcome;
  {
    big_blocks_refused refused;
    try {
      for (std::size_t at = 0; at < bytes.size(); at += std::size_t{16} * 1024) {
        (void)c.receive(std::string_view(bytes).substr(at, std::size_t{16} * 1024));
      }
      outcome = "taken";
    } catch (const std::bad_alloc&) {
      outcome = "thrown";
    }
  }
  if (outcome == "taken" && c.failure(id) != nullptr) outcome += ": " + c.failure(id)->message;
  return outcome;
}

fields tiny_fields(std::size_t n) {
  fields out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.emplace_back("a", "");
  return out;
}

TEST(SessionMemory, MemoryThatCannotBeHadIsThrownFromReceive) {
  struct row {
    const char* name;
    std::size_t fields;
    std::size_t body;
    std::string outcome;
  };
  const row rows[] = {
      {"a small answer", 100, 1000, "taken"},
      // Held as fields, 300,000 of them take blocks of many MiB.
      {"a header block just under the list limit", std::size_t{300} * 1000, 0, "thrown"},
      // The buffered body grows in one block past a MiB.
      {"a body of a whole window", 1, http::h2::k_window_bytes, "thrown"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto made = client_session::create();
    ASSERT_TRUE(made.ok());
    client_session c = std::move(made).value();
    h2test::server_peer server;
    auto id = c.submit_get("example.com", "/", "https", {});
    ASSERT_TRUE(id.ok());
    h2test::pump(c, server);
    server.respond(*id, 200, tiny_fields(r.fields), "", r.body);
    // The server's frames are made before big blocks are refused.
    std::string frames;
    for (int i = 0; i < 10'000; ++i) {
      std::string more = server.take_output();
      if (more.empty()) break;
      frames += more;
    }
    EXPECT_EQ(feed_refusing_big_blocks(c, *id, frames), r.outcome);
  }
}

}  // namespace
