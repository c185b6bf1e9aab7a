/*
 * Builds real directories, files and symbolic links below a fresh directory in /tmp. The
 * constructor fixes the root, and the methods that create entries take names relative to it and
 * resolve them through path(). A failed setup step prints the errno message and aborts, so a test
 * does not go on with a half-built tree.
 */
#include "temp_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs_test {
namespace {

[[noreturn]] void die(const char* what, const std::string& path) {
  std::perror((std::string(what) + " " + path).c_str());
  std::abort();
}

}  // namespace

temp_tree::temp_tree() {
  std::string pattern = "/tmp/fs_test.XXXXXX";
  // mkdtemp replaces the X's in place, so it needs the writable data() of a named string.
  if (::mkdtemp(pattern.data()) == nullptr) die("mkdtemp", pattern);
  char resolved[PATH_MAX];
  // /tmp may itself be a symbolic link; root() promises a path without any. realpath needs an
  // existing path, hence after mkdtemp.
  if (::realpath(pattern.c_str(), resolved) == nullptr) die("realpath", pattern);
  root_ = resolved;
}

temp_tree::~temp_tree() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing out of the destructor.
  std::filesystem::remove_all(root_, ignored);
}

std::string temp_tree::path(std::string_view relative) const {
  return root_ + "/" + std::string(relative);
}

void temp_tree::make_dir(std::string_view relative) const {
  const std::string p = path(relative);
  // Creates one level only: parents come first, and an existing name aborts.
  if (::mkdir(p.c_str(), 0755) != 0) die("mkdir", p);
}

void temp_tree::write_file(std::string_view relative, std::string_view content) const {
  const std::string p = path(relative);
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) die("open", p);
  if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) die("write", p);
  ::close(fd);
}

void temp_tree::make_link(std::string_view target, std::string_view relative) const {
  const std::string p = path(relative);
  // The target is stored as given, not passed through path(), so a relative one resolves from the
  // link's own directory.
  if (::symlink(std::string(target).c_str(), p.c_str()) != 0) die("symlink", p);
}

scoped_cwd::scoped_cwd(const std::string& dir) {
  char here[PATH_MAX];
  if (::getcwd(here, sizeof here) == nullptr) die("getcwd", ".");
  previous_ = here;
  if (::chdir(dir.c_str()) != 0) die("chdir", dir);
}

scoped_cwd::~scoped_cwd() {
  if (::chdir(previous_.c_str()) != 0) die("chdir", previous_);
}

std::string read_file(const std::string& path) {
  std::string content;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return content;
  char chunk[8192];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) content.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  return content;
}

}  // namespace fs_test
