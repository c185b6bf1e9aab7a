// The client under an address-space limit, in a process of its own (the
// limited_fetch helper) whose address space may grow only a little past
// what it had at its start: a server that makes the client hold more than
// that gets a failure of the page, or memory that cannot be had passed on
// as `std::bad_alloc` (which the helper, as the crawler's entry point,
// turns into "out of memory" and exit 1) — never an abort.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "http/client.h"
#include "tests/support/flood_server.h"
#include "tests/support/test_server.h"

namespace {

using http_test::flood_server;
using http_test::server_connection;
using http_test::test_server;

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
#if defined(__SANITIZE_ADDRESS__)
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
          test_server::answering([&](const std::string&, int, int) { return head; }));
      address = plain->base() + "/";
    } else {
      flood = std::make_unique<flood_server>(head, r.unit);
      address = flood->base() + "/";
    }
    EXPECT_EQ(fetch_with_headroom(r.headroom, address), r.outcome);
  }
}

}  // namespace
