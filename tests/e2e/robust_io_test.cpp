// The crawler started in hostile surroundings: without some of its standard
// descriptors, on a disk that fills up, under a file-size limit, with a
// standard output whose reader goes away, and against servers that go away
// while it writes to them.

#include <fcntl.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "crawler_fixture.h"
#include "tests/support/server/test_certs.h"
#include "tests/support/server/replies.h"
#include "tests/support/server/test_server.h"

namespace e2e {
namespace {

using testsupport::http_server;
using testsupport::lines;
using testsupport::records;
using clock_type = std::chrono::steady_clock;

// Equal bytes; on a difference, the sizes and where they first differ.
::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                       << "; first difference at " << at << ": got \"" << got.substr(at, 40)
                                       << "\", want \"" << want.substr(at, 40) << "\"";
}

// ---------------------------------------------------------------------------
// Starting the crawler in ways the shared runner does not offer

struct start_as {
  std::vector<int> closed;  // standard descriptors the crawler starts without
  rlim_t max_file_size = RLIM_INFINITY;
  bool sigpipe_ignored = false;  // SIGPIPE ignored by whoever started it
  bool sigpipe_blocked = false;  // SIGPIPE blocked by whoever started it
  bool without_dev_null = false;  // an empty /dev, in a mount namespace of its own
};

struct ending {
  int exit_status = -1;  // -1 when ended by a signal
  int signal = 0;
  bool timed_out = false;
  std::string out, err;
};

/// The crawler as a child process with standard output and error on pipes
/// (unless closed at start), read while it runs; killed by its PID when the
/// object goes before it ended.
class crawler_process {
 public:
  crawler_process(const std::string& exe, const std::vector<std::string>& env, const start_as& how) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
    std::vector<char*> argv{const_cast<char*>(exe.c_str()), nullptr};
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      const int devnull = ::open("/dev/null", O_RDONLY);
      ::dup2(devnull, STDIN_FILENO);
      ::close(devnull);
      for (int fd : how.closed) ::close(fd);
      const rlimit lim{how.max_file_size, RLIM_INFINITY};
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(126);
      ::signal(SIGPIPE, how.sigpipe_ignored ? SIG_IGN : SIG_DFL);
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      ::sigprocmask(how.sigpipe_blocked ? SIG_BLOCK : SIG_UNBLOCK, &pipe_signal, nullptr);
      if (how.without_dev_null && (::unshare(CLONE_NEWNS) != 0 ||
                                   ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                                   ::mount("tmpfs", "/dev", "tmpfs", 0, "size=4k") != 0)) {
        ::_exit(125);
      }
      ::execve(exe.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~crawler_process() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  crawler_process(const crawler_process&) = delete;
  crawler_process& operator=(const crawler_process&) = delete;

  /// Reads until standard output holds the line `line`; false when it did
  /// not come within `seconds`.
  bool wait_for_line(const std::string& line, int seconds) {
    const auto deadline = clock_type::now() + std::chrono::seconds(seconds);
    while (!has_line(line)) {
      if (!pump(deadline)) return has_line(line);
    }
    return true;
  }

  /// The reader of standard output goes away.
  void stop_reading() {
    ::close(out_);
    out_ = -1;
  }

  /// Reads what is left and waits for the end, for at most `seconds`.
  ending wait(int seconds) {
    const auto deadline = clock_type::now() + std::chrono::seconds(seconds);
    while (pump(deadline)) {
    }
    ending e;
    int st = 0;
    for (;;) {
      const pid_t got = ::waitpid(pid_, &st, WNOHANG);
      if (got == pid_) break;
      if (clock_type::now() >= deadline) {
        e.timed_out = true;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &st, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reaped_ = true;
    if (WIFEXITED(st)) e.exit_status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) e.signal = WTERMSIG(st);
    e.out = out_text_;
    e.err = err_text_;
    return e;
  }

 private:
  bool has_line(const std::string& line) const {
    const std::vector<std::string> all = lines(out_text_);
    // The last piece counts only once its line feed came.
    const std::size_t whole = out_text_.ends_with('\n') ? all.size() : all.size() - (all.empty() ? 0 : 1);
    for (std::size_t i = 0; i < whole; ++i)
      if (all[i] == line) return true;
    return false;
  }

  // Reads once from whichever pipe has data; false once both are at their
  // end (or closed) or the deadline passed.
  bool pump(clock_type::time_point deadline) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (out_ < 0 && err_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    if (left <= 0) return false;
    const int n = ::poll(fds, 2, static_cast<int>(left));
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    char buf[65536];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        (i == 0 ? out_text_ : err_text_).append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        (i == 0 ? out_ : err_) = -1;
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int out_ = -1;
  int err_ = -1;
  std::string out_text_, err_text_;
};

// ---------------------------------------------------------------------------
// A server that keeps every byte it is sent

/// Serves pages on 127.0.0.1:`port` over kept-alive HTTP/1.1 and sorts every
/// byte a connection brings: the request line of each well-formed GET
/// request, and anything else (bytes before a request line, a head that is
/// not a GET request, bytes left when the connection ends) as strays.
class strict_server {
 public:
  strict_server(std::uint16_t port, std::map<std::string, std::string> pages)
      : pages_(std::move(pages)),
        server_([this](testsupport::server_connection& c, int) { serve(c); }, {.port = port}) {}

  [[nodiscard]] std::vector<std::string> request_lines() const {
    std::lock_guard lock(mu_);
    return request_lines_;
  }
  [[nodiscard]] std::string strays() const {
    std::lock_guard lock(mu_);
    return strays_;
  }

 private:
  // Ends when the client closes, after the server's silence limit, or at the
  // stop. What follows a head that is not a GET request is not looked at.
  void serve(testsupport::server_connection& c) {
    while (auto head = c.read_head()) {
      if (!answer(c, *head)) return;
    }
    const std::string rest = c.take_unread();
    std::lock_guard lock(mu_);
    strays_ += rest;
  }

  // Answers one head; false when it was not a well-formed GET request.
  bool answer(testsupport::server_connection& c, const std::string& head) {
    const std::string line = head.substr(0, head.find("\r\n"));
    const std::size_t sp = line.find(' ', 4);
    const bool good = line.starts_with("GET /") && sp != std::string::npos && line.substr(sp) == " HTTP/1.1";
    std::string reply;
    {
      std::lock_guard lock(mu_);
      if (!good) {
        strays_ += head;
        reply = testsupport::reply(400, "Bad Request", "", "Connection: close\r\n");
      } else {
        request_lines_.push_back(line);
        auto it = pages_.find(line.substr(4, sp - 4));
        reply = it != pages_.end() ? testsupport::reply(200, "OK", it->second, "Content-Type: text/html\r\n")
                                   : testsupport::reply(404, "Not Found", "<p>none</p>", "Content-Type: text/html\r\n");
      }
    }
    return c.write(reply) && good;
  }

  std::map<std::string, std::string> pages_;
  mutable std::mutex mu_;
  std::vector<std::string> request_lines_;
  std::string strays_;
  testsupport::test_server server_;  // last: its threads use the members above
};

// ---------------------------------------------------------------------------
// Closed standard descriptors

class StandardDescriptorsTest : public CrawlerTest {};

// The crawl ends at a refused connection, so the log line is written too.
TEST_F(StandardDescriptorsTest, ClosedAtStartTheCrawlIsTheCrawlWithThoseStreamsDiscarded) {
  site_.reset();  // this test's server takes the site's port
  const std::string refused = "http://127.0.0.1:1/";
  const std::vector<std::string> want_links = {k_site + "/a", k_site + "/b", k_site + "/c", refused};
  const std::vector<std::string> want_requests = {"GET / HTTP/1.1", "GET /a HTTP/1.1", "GET /b HTTP/1.1",
                                                  "GET /c HTTP/1.1"};
  const std::string log = "Get \"" + refused + "\": dial tcp 127.0.0.1:1: connection refused\n";
  const struct {
    std::vector<int> closed;
  } cases[] = {{{STDOUT_FILENO}}, {{STDERR_FILENO}}, {{STDIN_FILENO}}, {{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}}};
  for (const auto& c : cases) {
    std::string name = "closed:";
    for (int fd : c.closed) name.append(" ").append(std::to_string(fd));
    SCOPED_TRACE(name);
    std::filesystem::remove(link_file());
    strict_server server(k_site_port, {{"/", page_with({"/a", "/b"})},
                                       {"/a", page_with({"/c"})},
                                       {"/b", page_with({})},
                                       {"/c", page_with({refused})}});
    start_as how;
    how.closed = c.closed;
    crawler_process crawler(exe(), environment({}), how);
    const ending e = crawler.wait(60);
    ASSERT_FALSE(e.timed_out);
    EXPECT_EQ(e.exit_status, 1);
    EXPECT_EQ(server.request_lines(), want_requests);
    EXPECT_EQ(server.strays(), "");
    EXPECT_EQ(read_link_file(), records(want_links));
    const bool out_closed = std::find(c.closed.begin(), c.closed.end(), STDOUT_FILENO) != c.closed.end();
    const bool err_closed = std::find(c.closed.begin(), c.closed.end(), STDERR_FILENO) != c.closed.end();
    if (!out_closed) {
      EXPECT_EQ(lines(e.out), (std::vector<std::string>{"Crawl: ", "Crawl: " + k_site + "/a", "Crawl: " + k_site + "/b",
                                                        "Crawl: " + k_site + "/c", "Crawl: " + refused}));
    }
    if (!err_closed) {
      EXPECT_EQ(log_message(e.err), log);
    }
  }
}

// Without a /dev/null to put in its place, a missing descriptor would be
// taken by the first socket: the run ends before any, with a log line.
TEST_F(StandardDescriptorsTest, WithoutDevNullTheRunEndsBeforeItFetchesAnything) {
  site_->on("/", http_server::page(page_with({"/a"})));
  start_as how;
  how.closed = {STDOUT_FILENO};
  how.without_dev_null = true;
  crawler_process crawler(exe(), environment({}), how);
  const ending e = crawler.wait(60);
  ASSERT_FALSE(e.timed_out);
  EXPECT_EQ(e.exit_status, 1);
  EXPECT_EQ(log_message(e.err), "open /dev/null: no such file or directory\n");
  EXPECT_TRUE(site_->requests().empty());
  EXPECT_FALSE(std::filesystem::exists(link_file()));
}

// ---------------------------------------------------------------------------
// A link file that runs out of room

constexpr std::size_t k_record_size = 100;  // every link plus CR LF
constexpr int k_link_count = 60;

/// 60 links of exactly 100 bytes with CR LF, all on the start page.
std::vector<std::string> long_links() {
  std::vector<std::string> all;
  for (int i = 0; i < k_link_count; ++i) {
    std::string link = k_site + "/p" + (i < 10 ? "0" : "") + std::to_string(i) + "-";
    link.append(k_record_size - 2 - link.size(), 'x');
    all.push_back(link);
  }
  return all;
}

/// The records of the first `n` of them.
std::string first_records(std::size_t n) {
  const std::vector<std::string> all = long_links();
  return records({all.begin(), all.begin() + static_cast<long>(n)});
}

class RoomRunsOutTest : public CrawlerTest {
 protected:
  void SetUp() override {
    CrawlerTest::SetUp();
    if (HasFatalFailure()) return;
    std::vector<std::string> hrefs;
    for (const std::string& l : long_links()) hrefs.push_back(l.substr(k_site.size()));
    site_->on("/", http_server::page(page_with(hrefs)));
  }
  void TearDown() override {
    if (mounted_) ::umount2((root() + "/bin/www").c_str(), MNT_DETACH);
    CrawlerTest::TearDown();
  }

  /// Puts a tmpfs of `bytes` on the www folder, in a mount namespace of this
  /// thread's own (the crawler, started from it, sees it too). Empty when
  /// done, else why not.
  std::string mount_small_disk(std::size_t bytes) {
    static const std::string private_mounts = [] {
      if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("mount --make-rprivate /: ") + std::strerror(errno);
      }
      return std::string();
    }();
    if (!private_mounts.empty()) return private_mounts;
    const std::string size = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", (root() + "/bin/www").c_str(), "tmpfs", 0, size.c_str()) != 0) {
      return std::string("mount tmpfs: ") + std::strerror(errno);
    }
    mounted_ = true;
    return {};
  }

  /// The first run lost every record past the first `kept` for `reason`:
  /// each is reported, the file holds the first `kept` whole and nothing
  /// else, and every page was still crawled.
  void expect_first_run(const ending& e, std::size_t kept, const std::string& reason) {
    ASSERT_FALSE(e.timed_out);
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.exit_status, 0) << e.err;
    const std::vector<std::string> all = long_links();
    std::vector<std::string> want_out{"Crawl: "};
    const std::string lost = "文件写入失败 write " + link_file() + ": " + reason;
    for (std::size_t i = kept; i < all.size(); ++i) want_out.push_back(lost);
    for (const std::string& l : all) want_out.push_back("Crawl: " + l);
    EXPECT_EQ(lines(e.out), want_out);
    EXPECT_TRUE(same_bytes(read_link_file(), first_records(kept)));
  }

  bool mounted_ = false;
};

TEST_F(RoomRunsOutTest, FullDiskKeepsWholeRecordsOnlyAndTheNextRunAppendsCleanly) {
  // 4 pages; a filler takes 3, so the link file has 4,096 bytes: 40 records
  // and 96 bytes of the 41st.
  if (std::string why = mount_small_disk(16384); !why.empty()) GTEST_SKIP() << "no private tmpfs: " << why;
  const std::string filler = root() + "/bin/www/filler";
  {
    std::FILE* f = std::fopen(filler.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(std::string(12288, 'f').data(), 1, 12288, f), 12288u);
    ASSERT_EQ(std::fclose(f), 0);
  }
  crawler_process first(exe(), environment({}), {});
  expect_first_run(first.wait(60), 40, "no space left on device");

  ASSERT_EQ(::unlink(filler.c_str()), 0);
  auto again = crawl();
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(same_bytes(read_link_file(), first_records(40) + records(long_links())));
}

TEST_F(RoomRunsOutTest, FileSizeLimitFailsTheWritesPastItAndTheRunGoesOn) {
  // 4,146 bytes: 41 records and 46 bytes of the 42nd.
  start_as how;
  how.max_file_size = 41 * k_record_size + 46;
  crawler_process first(exe(), environment({}), how);
  expect_first_run(first.wait(60), 41, "file too large");

  auto again = crawl();
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(same_bytes(read_link_file(), first_records(41) + records(long_links())));
}

// ---------------------------------------------------------------------------
// Broken pipes

/// A TLS site on a loopback port of its own, with a certificate for
/// 127.0.0.1 from the test CA, serving `pages` (404 for other targets).
class tls_site {
 public:
  explicit tls_site(std::map<std::string, std::string> pages)
      : ctx_(testsupport::server_context("server")),
        server_(testsupport::test_server::answering([pages = std::move(pages)](const std::string& head, int, int) {
                  auto it = pages.find(testsupport::target_of(head));
                  if (it == pages.end()) return testsupport::reply(404, "Not Found", "<p>none</p>");
                  return testsupport::reply(200, "OK", it->second, "Content-Type: text/html\r\n");
                }),
                ctx_) {}
  ~tls_site() { SSL_CTX_free(ctx_); }
  tls_site(const tls_site&) = delete;
  tls_site& operator=(const tls_site&) = delete;

  [[nodiscard]] std::string base() const { return server_.base("https"); }
  [[nodiscard]] std::vector<std::string> requests() const { return server_.requests(); }

 private:
  SSL_CTX* ctx_;
  testsupport::test_server server_;
};

/// The crawler trusts the test CA only.
std::vector<std::string> trust_test_ca() {
  const testsupport::test_certs& certs = testsupport::test_certs::make();
  return {"SSL_CERT_FILE=" + certs.ca, "SSL_CERT_DIR=" + certs.dir + "/no-such-dir"};
}

class BrokenPipeTest : public CrawlerTest {};

// The start page links to a first page (plain or https), then to /gate and
// /after. The reader of standard output goes away once "Crawl: /gate" has
// been read, while /gate is being fetched; the next line, for /after, is
// the write that ends the run.
TEST_F(BrokenPipeTest, StandardOutputWithoutReaderEndsTheRunBySigpipeWhateverWasFetched) {
  tls_site tls({{"/tls", page_with({})}});
  const struct {
    const char* name;
    std::string first;
    bool sigpipe_ignored;
    bool sigpipe_blocked;
  } cases[] = {
      {"http only", k_site + "/plain", false, false},
      {"after an https page", tls.base() + "/tls", false, false},
      {"started with SIGPIPE ignored", k_site + "/plain", true, false},
      {"started with SIGPIPE blocked", k_site + "/plain", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(link_file());
    site_.reset();  // a fresh site for each case, on the same port
    site_ = std::make_unique<http_server>(k_site_port);
    std::promise<void> open_gate;
    std::shared_future<void> gate = open_gate.get_future().share();
    site_->on("/", http_server::page(page_with({c.first, "/gate", "/after"})));
    site_->on("/plain", http_server::page(page_with({})));
    site_->on("/gate", [gate](const testsupport::http_request&) {
      (void)gate.wait_for(std::chrono::seconds(20));
      return http_server::page(page_with({"/g1"}));
    });
    site_->on("/after", http_server::page(page_with({})));

    start_as how;
    how.sigpipe_ignored = c.sigpipe_ignored;
    how.sigpipe_blocked = c.sigpipe_blocked;
    crawler_process crawler(exe(), environment(trust_test_ca()), how);
    ASSERT_TRUE(crawler.wait_for_line("Crawl: " + k_site + "/gate", 30));
    crawler.stop_reading();
    open_gate.set_value();
    const ending e = crawler.wait(60);
    ASSERT_FALSE(e.timed_out);
    EXPECT_EQ(e.signal, SIGPIPE) << "exit status " << e.exit_status << ", " << e.err;
    std::vector<std::string> targets;
    for (const auto& q : site_->requests()) targets.push_back(q.target);
    std::vector<std::string> want_targets{"/", "/gate"};
    if (c.first.starts_with(k_site)) want_targets.insert(want_targets.begin() + 1, "/plain");
    EXPECT_EQ(targets, want_targets);
    EXPECT_EQ(read_link_file(), records({c.first, k_site + "/gate", k_site + "/after", k_site + "/g1"}));
  }
}

/// A server on a loopback port of its own (TLS with `ctx`) that, on every
/// connection, takes the first bytes of the request, then closes its side
/// (FIN) and the socket with the rest unread (RST): the client's next write
/// meets a peer that has gone.
class leaving_server {
 public:
  explicit leaving_server(SSL_CTX* ctx)
      : server_(
            [this](testsupport::server_connection& c, int) {
              if (!c.read_some().empty()) ++served_;
              c.close_write();
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
            },
            ctx) {}

  [[nodiscard]] std::uint16_t port() const { return server_.port(); }
  [[nodiscard]] int served() const { return served_.load(); }

 private:
  std::atomic<int> served_{0};
  testsupport::test_server server_;  // last: its threads use the member above
};

// A request far larger than the socket buffers is still being written when
// the server goes; the write fails, and the run ends with that reason
// instead of by a signal.
TEST_F(BrokenPipeTest, SocketWriteToAServerThatWentFailsTheFetchWithoutASignal) {
  SSL_CTX* tls_ctx = testsupport::server_context("server");
  const struct {
    const char* scheme;
    SSL_CTX* ctx;
    const char* layer;
  } cases[] = {{"http", nullptr, "tcp"}, {"https", tls_ctx, "tls"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scheme);
    std::filesystem::remove(link_file());
    leaving_server server(c.ctx);
    const std::string peer = "127.0.0.1:" + std::to_string(server.port());
    const std::string huge = std::string(c.scheme) + "://" + peer + "/" + std::string(std::size_t{8} << 20, 'x');
    site_->on("/", http_server::page(page_with({huge})));
    start_as how;
    crawler_process crawler(exe(), environment(trust_test_ca()), how);
    const ending e = crawler.wait(60);
    ASSERT_FALSE(e.timed_out);
    EXPECT_EQ(e.signal, 0);
    EXPECT_EQ(e.exit_status, 1);
    EXPECT_EQ(server.served(), 1);
    const std::string want_end = "\": write " + std::string(c.layer) + " " + peer + ": broken pipe\n";
    const std::string tail = e.err.substr(e.err.size() > 80 ? e.err.size() - 80 : 0);
    EXPECT_TRUE(e.err.ends_with(want_end)) << "log ends with \"" << tail << "\"";
  }
  SSL_CTX_free(tls_ctx);
}

}  // namespace
}  // namespace e2e
