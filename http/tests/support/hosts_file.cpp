/*
 * Forks a child that gives itself a private mount namespace, binds a temporary file over
 * /etc/hosts and runs the body there. The body's string comes back to the parent through a pipe,
 * and so do the child's own setup failures, as text.
 */
#include "http/tests/support/hosts_file.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace http_test {

namespace {

// Writes the text to `fd` whole.
void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string with_hosts_file(const std::string& hosts, const std::function<std::string()>& body) {
  char path[] = "/tmp/crawler-hosts-XXXXXX";
  int file = ::mkstemp(path);
  if (file < 0) return "mkstemp failed";
  write_all(file, hosts);
  ::close(file);
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    std::string result;
    // A new namespace can still share mount events with its parent, so / is made private before
    // the bind mount; otherwise the mount could show up outside the child.
    if (::unshare(CLONE_NEWNS) != 0) {
      result = "CHILD: unshare(CLONE_NEWNS) failed (needs root)";
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      result = "CHILD: cannot make / private";
    } else if (::mount(path, "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
      result = "CHILD: cannot bind-mount the hosts file";
    } else {
      result = body();
    }
    write_all(out[1], result);
    ::close(out[1]);
    // Skips the exit handlers and static destructors copied from the parent, which must run only
    // there.
    std::_Exit(0);
  }
  ::close(out[1]);
  // Reading to end of file comes before waitpid: a child whose result overfills the pipe would
  // block in write and never exit.
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::unlink(path);
  if (pid < 0) return "fork failed";
  if (!WIFEXITED(status)) return "child did not exit normally: " + got;
  return got;
}

}  // namespace http_test
