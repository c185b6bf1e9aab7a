#include "output/output.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Runs `body` in a child whose stdout and stderr go to pipes; returns what
// each received and the exit status.
struct child_result {
  std::string out, err;
  int status = -1;
};

// Reads until end of file, which comes only when no process holds the pipe's write end open any
// more; a failed read ends the loop too.
std::string drain(int fd) {
  std::string all;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<std::size_t>(n));
  return all;
}

template <class F>
child_result run_child(F body) {
  int out[2], err[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]); ::close(err[0]); ::close(out[1]); ::close(err[1]);
    body();
    // Unlike `_exit`, this runs static destructors and exit handlers and flushes stdio, so their
    // absence after `fatal` means something. It also keeps the child from returning into the test
    // runner.
    std::exit(0);
  }
  ::close(out[1]);
  ::close(err[1]);
  // The parent's own write ends must be closed by this point, or `drain` would wait forever for an
  // end of file.
  child_result r;
  // Read stdout fully first; the tests keep stderr small enough for its pipe.
  r.out = drain(out[0]);
  r.err = drain(err[0]);
  ::close(out[0]);
  ::close(err[0]);
  int st = 0;
  ::waitpid(pid, &st, 0);
  // A child ended by a signal gives -1, which no exit status (0 to 255) can equal.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(FormatLine, JoinsOperandsWithOneBlankAndEndsWithLineFeed) {
  base::error e("open /x/www/urls.txt: no such file or directory");
  EXPECT_EQ(output::format_line({"Crawl:", ""}), "Crawl: \n");
  EXPECT_EQ(output::format_line({"Crawl:", "https://a/"}), "Crawl: https://a/\n");
  EXPECT_EQ(output::format_line({""}), "\n");
  EXPECT_EQ(output::format_line({"", ""}), " \n");
  EXPECT_EQ(output::format_line({"文件打开失败", e}), "文件打开失败 open /x/www/urls.txt: no such file or directory\n");
  // The explicit length keeps the bytes after the NUL; without it the string would stop at "a".
  std::string nul_and_invalid("a\0b\xff\xc3", 5);
  EXPECT_EQ(output::format_line({nul_and_invalid, "z"}), "a\0b\xff\xc3 z\n"s);
}

TEST(PrintLine, WritesExactBytesOnStandardOutput) {
  std::string big(1 << 20, 'x');  // larger than a pipe buffer: must arrive whole
  child_result r = run_child([&] {
    output::print_line({"Crawl:", ""});
    output::print_line({std::string_view("\0\xfe", 2)});
    output::print_line({big});
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Crawl: \n"s + std::string("\0\xfe\n", 3) + big + "\n");
  EXPECT_EQ(r.err, "");
}

TEST(FormatLogLine, StampsLocalTimeAndAddsLineFeedOnlyWhenMissing) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const long long t = 1700000000;  // 2023-11-14 22:13:20 UTC
  EXPECT_EQ(output::format_log_line("boom", t), "2023/11/14 22:13:20 boom\n");
  EXPECT_EQ(output::format_log_line("boom\n", t), "2023/11/14 22:13:20 boom\n");
  EXPECT_EQ(output::format_log_line("", t), "2023/11/14 22:13:20 \n");
  EXPECT_EQ(output::format_log_line("a\n\n", t), "2023/11/14 22:13:20 a\n\n");
  ::setenv("TZ", "Asia/Tokyo", 1);  // +09:00, no daylight saving
  ::tzset();
  EXPECT_EQ(output::format_log_line("x", 0), "1970/01/01 09:00:00 x\n");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(output::format_log_line("x", 0), "1970/01/01 00:00:00 x\n");  // zero padding
}

TEST(OutputLog, WritesOneStampedLineOnStandardError) {
  child_result r = run_child([] { output::log(std::string_view("bad\0byte\xff", 9)); });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(r.err.size(), 20u + 9u + 1u);
  EXPECT_EQ(r.err.substr(20), std::string("bad\0byte\xff\n", 10));
  // "YYYY/MM/DD HH:MM:SS "
  for (std::size_t i : {4u, 7u}) EXPECT_EQ(r.err[i], '/');
  for (std::size_t i : {13u, 16u}) EXPECT_EQ(r.err[i], ':');
  EXPECT_EQ(r.err[10], ' ');
  EXPECT_EQ(r.err[19], ' ');
}

// Leaves a trace if static destruction runs, written straight to the descriptor so that it does
// not depend on a stdio flush.
struct noisy_static {
  ~noisy_static() { output::write_all(1, "destructor ran\n"); }
};

TEST(OutputFatal, EndsWithStatusOneAndRunsNothingAfter) {
  child_result r = run_child([] {
    static noisy_static s;
    (void)s;
    std::atexit([] { output::write_all(1, "exit handler ran\n"); });
    std::fputs("buffered stdio text\n", stdout);  // left in stdio's buffer: must not be flushed
    output::print_line({"before"});
    output::fatal("Get \"mailto:x\": unsupported protocol scheme \"mailto\"");
    output::print_line({"after"});
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "before\n");
  ASSERT_GE(r.err.size(), 20u);
  EXPECT_EQ(r.err.substr(20), "Get \"mailto:x\": unsupported protocol scheme \"mailto\"\n");
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);  // exactly one line
}

}  // namespace
