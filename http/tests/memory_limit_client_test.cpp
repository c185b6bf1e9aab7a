// The client under an address-space limit, in a process of its own (the
// limited_fetch helper) whose address space may grow only a little past
// what it had at its start: a server that makes the client hold more than
// that gets a failure of the page, or memory that cannot be had passed on
// as `std::bad_alloc` (which the helper, as the crawler's entry point,
// turns into "out of memory" and exit 1) — never an abort.

#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "http/client.h"
#include "http/tests/support/flood_server.h"
#include "tests/support/server/test_certs.h"
#include "tests/support/server/test_server.h"
#include "tests/support/under_asan.h"

namespace {

using http_test::flood_server;
using testsupport::server_connection;
using testsupport::test_server;

constexpr std::size_t k_mib = std::size_t{1} << 20;

/// Runs the fetch helper on `address` with `headroom` bytes of address
/// space to spare. Returns what it printed, with " (exit N)" after a
/// non-zero status, or how it died.
std::string fetch_with_headroom(std::size_t headroom, const std::string& address) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const std::string room = std::to_string(headroom);
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    ::execl(CRAWLER_LIMITED_FETCH, CRAWLER_LIMITED_FETCH, room.c_str(), address.c_str(), nullptr);
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool timed_out = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
      timed_out = true;
      break;
    }
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (timed_out) ::kill(pid, SIGKILL);  // our own child, by its id
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (timed_out) return "timed out";
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (WEXITSTATUS(status) != 0) got += " (exit " + std::to_string(WEXITSTATUS(status)) + ")";
  return got;
}

class MemoryLimit : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(CRAWLER_UNDER_ASAN)
    GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#endif
  }
};

TEST_F(MemoryLimit, Http1FramingWithoutEndFailsThePageOrRunsOutOfMemoryWithoutAnAbort) {
  struct row {
    const char* name;
    std::string start;  // after a chunked head
    std::string unit;   // repeated for ever
    std::size_t headroom;
    std::string outcome;
  };
  const row rows[] = {
      {"a page that ends", "5\r\nhello\r\n0\r\n\r\n", "", 8 * k_mib, "200 hello|"},
      {"chunk-size line", "5\r\nhello\r\n1;ext=", "a", 8 * k_mib,
       "200 hello|malformed HTTP response: chunk-size line too long"},
      // The trailer section may take the head limit; with less than that
      // to spare the memory runs out first.
      {"trailer section, little memory", "5\r\nhello\r\n0\r\n", "X: y\r\n", 8 * k_mib, "out of memory (exit 1)"},
      {"trailer section", "5\r\nhello\r\n0\r\n", "X: y\r\n", 128 * k_mib,
       "200 hello|malformed HTTP response: trailer section too large"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + r.start;
    std::unique_ptr<flood_server> flood;
    std::unique_ptr<test_server> plain;
    std::string address;
    if (r.unit.empty()) {
      plain = std::make_unique<test_server>(
          // NOLINTNEXTLINE(performance-no-automatic-move): each request gets a copy; the head stays for the next
          test_server::answering([&](const std::string&, int, int) { return head; }));
      address = plain->base() + "/";
    } else {
      flood = std::make_unique<flood_server>(head, r.unit);
      address = flood->base() + "/";
    }
    EXPECT_EQ(fetch_with_headroom(r.headroom, address), r.outcome);
  }
}

// HTTP/2 frames (RFC 9113, section 6) as a server writes them.
constexpr std::uint8_t k_headers = 0x1, k_settings = 0x4, k_continuation = 0x9;
constexpr std::uint8_t k_end_stream = 0x1, k_end_headers = 0x4, k_ack = 0x1;
constexpr std::size_t k_frame_payload = std::size_t{16} * 1024;

std::string frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, std::string_view payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::string f{static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n), static_cast<char>(type),
                static_cast<char>(flags),   static_cast<char>(stream >> 24), static_cast<char>(stream >> 16),
                static_cast<char>(stream >> 8), static_cast<char>(stream)};
  return f.append(payload);
}

/// A final answer on stream 1 whose header block holds ":status 200" and
/// `fields` fields of a one-letter name and an empty value (literals never
/// indexed: 4 bytes each on the wire, 33 counted towards the list's size),
/// in a HEADERS frame and as many CONTINUATION frames as it takes.
std::string answer_with_fields(std::size_t fields) {
  std::string block("\x88", 1);  // ":status 200" from the static table
  for (std::size_t i = 0; i < fields; ++i) block.append("\x10\x01" "a" "\x00", 4);
  std::string out;
  for (std::size_t at = 0; at < block.size(); at += k_frame_payload) {
    const bool last = at + k_frame_payload >= block.size();
    const std::uint8_t flags = (last ? k_end_headers : 0) | (at == 0 ? k_end_stream : 0);
    out += frame(at == 0 ? k_headers : k_continuation, flags, 1, std::string_view(block).substr(at, k_frame_payload));
  }
  return out;
}

/// Reads until the client's HEADERS on stream 1 has arrived; false if it
/// did not come.
bool wait_for_request(server_connection& c) {
  std::string in;
  std::size_t pos = 24;  // the preface
  for (int reads = 0; reads < 50; ++reads) {
    while (in.size() >= pos + 9) {
      const auto* p = reinterpret_cast<const unsigned char*>(in.data() + pos);
      const std::size_t len = (std::size_t(p[0]) << 16) | (std::size_t(p[1]) << 8) | p[2];
      if (in.size() < pos + 9 + len) break;
      if (p[3] == k_headers) return true;
      pos += 9 + len;
    }
    std::string more = c.read_some();
    if (more.empty()) return false;
    in += more;
  }
  return false;
}

class MemoryLimitHttp2 : public MemoryLimit {
 protected:
  static void SetUpTestSuite() { testsupport::test_certs::make(); }
  void SetUp() override {
    MemoryLimit::SetUp();
    ctx_ = testsupport::server_context("server", testsupport::server_alpn::h2_only);
  }
  void TearDown() override { SSL_CTX_free(ctx_); }
  SSL_CTX* ctx_ = nullptr;
};

TEST_F(MemoryLimitHttp2, HugeHeaderBlockRunsOutOfMemoryWithoutAnAbort) {
  // A block just under the header-list limit (10 MiB counted) takes the
  // client some 25 MiB to hold as fields; a small head takes well under a
  // MiB beyond the client's start.
  struct row {
    const char* name;
    std::size_t fields;
    std::string outcome;
  };
  const row rows[] = {
      {"a head of a thousand fields", 1000, "200 |"},
      {"a head just under the list limit", std::size_t{300} * 1000, "out of memory (exit 1)"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string answer = answer_with_fields(r.fields);
    test_server srv(
        [&](server_connection& c, int) {
          if (!wait_for_request(c)) return;
          c.write(frame(k_settings, 0, 0, "") + frame(k_settings, k_ack, 0, "") + answer);
          (void)c.read_some();  // open until the client is done
        },
        ctx_);
    EXPECT_EQ(fetch_with_headroom(8 * k_mib, srv.base("https") + "/"), r.outcome);
  }
}

}  // namespace
