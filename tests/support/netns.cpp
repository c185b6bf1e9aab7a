/*
 * Moves the caller into a new, empty network namespace and brings its loopback interface up. Any
 * step that fails ends the process, so a test never carries on in the host's network. Call it
 * before starting threads: unshare moves only the calling thread, and a new user namespace is
 * refused to a multithreaded process.
 */
#include "netns.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "cannot make a private network for the test: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

void write_file(const char* path, const char* text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) die(path);
  if (::write(fd, text, std::strlen(text)) < 0) die(path);
  ::close(fd);
}

}  // namespace

void enter_private_network() {
  if (::unshare(CLONE_NEWNET) != 0) {
    // Not privileged: a user namespace grants the right inside it.
    uid_t uid = ::getuid();
    // Both ids are read before unshare, because inside the new user namespace they show as the
    // overflow id until mapped.
    gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) die("unshare");
    char map[64];
    // Without privilege the kernel refuses gid_map until setgroups is denied.
    write_file("/proc/self/setgroups", "deny");
    // Inside id, outside id and count: user 1000 gives "1000 1000 1".
    std::snprintf(map, sizeof map, "%u %u 1", static_cast<unsigned>(uid), static_cast<unsigned>(uid));
    write_file("/proc/self/uid_map", map);
    std::snprintf(map, sizeof map, "%u %u 1", static_cast<unsigned>(gid), static_cast<unsigned>(gid));
    write_file("/proc/self/gid_map", map);
  }
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) die("socket");
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  // A new namespace starts with lo down. The flags are read first so that setting IFF_UP keeps the
  // others.
  if (::ioctl(s, SIOCGIFFLAGS, &ifr) != 0) die("SIOCGIFFLAGS lo");
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  if (::ioctl(s, SIOCSIFFLAGS, &ifr) != 0) die("SIOCSIFFLAGS lo");
  ::close(s);
}

}  // namespace testsupport
