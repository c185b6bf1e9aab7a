/*
 * Runs a function in a forked child and gathers its standard output through a pipe. The parent
 * reads to end of file before it waits, so a child that fills the pipe is not left blocked.
 */
#include "child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace startinfo_test {

child_outcome run_in_child(const std::function<int()>& body) {
  child_outcome outcome;
  int fds[2];
  if (::pipe(fds) != 0) return outcome;
  // Unflushed stdio text would be duplicated into the child, and a flush there would mix it into
  // the captured output.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return outcome;
  }
  if (pid == 0) {
    ::close(fds[0]);
    if (::dup2(fds[1], STDOUT_FILENO) < 0) ::_exit(126);
    ::close(fds[1]);
    ::_exit(body());
  }
  ::close(fds[1]);
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fds[0], chunk, sizeof chunk)) != 0) {
    if (n > 0) {
      outcome.output.append(chunk, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      break;
    }
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return outcome;
  }
  if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
  return outcome;
}

}  // namespace startinfo_test
