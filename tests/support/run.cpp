/*
 * Starts a child process with a chosen environment, directory and limits, then collects its two
 * output streams through pipes until both end or the deadline passes. The child changes its own
 * settings between fork and execve, so the test process keeps its own. Two small helpers split
 * text into lines and build CR LF records.
 */
#include "run.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

run_result run(const run_options& options) {
  int out[2], err[2];
  // Close-on-exec drops the original pipe ends at execve; dup2 clears that flag on its copies, so
  // the program itself gets the pipes only as descriptors 1 and 2.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) std::abort();
  std::vector<char*> argv{const_cast<char*>(options.path.c_str()), nullptr};
  std::vector<char*> envp;
  for (const std::string& e : options.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(127);
    if (options.remove_cwd && ::rmdir(options.cwd.c_str()) != 0) ::_exit(127);
    if (options.max_open_files > 0) {
      rlimit lim{static_cast<rlim_t>(options.max_open_files), static_cast<rlim_t>(options.max_open_files)};
      if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(127);
    }
    if (options.max_address_space > 0) {
      rlimit lim{static_cast<rlim_t>(options.max_address_space), static_cast<rlim_t>(options.max_address_space)};
      if (::setrlimit(RLIMIT_AS, &lim) != 0) ::_exit(127);
    }
    if (options.umask >= 0) ::umask(static_cast<mode_t>(options.umask));
    ::execve(options.path.c_str(), argv.data(), envp.data());
    // Descriptor 2 is already the pipe here, so this message ends up in the result's `err`, along
    // with status 127.
    std::perror("execve");
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);

  run_result r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_pipes = 2;
  char buf[65536];
  while (open_pipes > 0) {
    // Measured again on each pass, so steady output or an interrupted poll does not extend the
    // limit. A remainder under one millisecond truncates to 0 and counts as expired.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll ignores negative descriptors, so the other stream can still be drained alone.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// "a\n\nb" gives "a", "" and "b", while "a\n" gives just "a". A carriage return stays in its line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t eol = text.find('\n', at);
    if (eol == std::string::npos) {
      all.push_back(text.substr(at));
      break;
    }
    all.push_back(text.substr(at, eol - at));
    at = eol + 1;
  }
  return all;
}

std::string records(const std::vector<std::string>& links) {
  std::string all;
  for (const std::string& l : links) all += l + "\r\n";
  return all;
}

}  // namespace testsupport
