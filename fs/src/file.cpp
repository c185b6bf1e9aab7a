#include "fs/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/errno_text.h"

namespace fs {
namespace {

base::error system_failure(std::string_view op, std::string_view path, int code) {
  std::string what(op);
  what += ' ';
  what += path;
  return base::errno_error(std::move(what), code);
}

}  // namespace

file::file(int fd, std::string path) noexcept : fd_(fd), path_(std::move(path)), was_opened_(true) {}

file::file(file&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      was_opened_(std::exchange(other.was_opened_, false)) {
  other.path_.clear();
}

file& file::operator=(file&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    other.path_.clear();
    was_opened_ = std::exchange(other.was_opened_, false);
  }
  return *this;
}

file::~file() {
  if (fd_ >= 0) ::close(fd_);
}

base::result<file> file::open_append(std::string_view path, unsigned mode) {
  std::string owned(path);
  // The system would read the text only up to the NUL and open another file.
  if (owned.find('\0') != std::string::npos) return system_failure("open", owned, EINVAL);
  int fd;
  do {
    fd = ::open(owned.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return system_failure("open", owned, errno);
  return file(fd, std::move(owned));
}

file file::adopt(int fd, std::string path) { return file(fd, std::move(path)); }

base::error file::misuse(std::string_view op) const {
  if (!was_opened_) return base::error{"invalid argument"};
  return system_failure(op, path_, EINVAL);
}

base::result<std::size_t> file::write(std::string_view bytes) {
  if (fd_ < 0) return misuse("write");
  std::size_t done = 0;
  // Where this call's bytes lie in the file, known once a write came up
  // short (the usual whole write costs no extra call): [start, end).
  off_t start = -1;
  off_t end = -1;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte answer to a non-empty write is not expected from files;
    // looping on it could spin forever.
    if (n <= 0) {
      const int code = n < 0 ? errno : EIO;
      if (done > 0) drop_own_tail(start, end);
      return system_failure("write", path_, code);
    }
    done += static_cast<std::size_t>(n);
    if (done == bytes.size() && start < 0) return done;
    // Short so far: the file offset now ends what this write added (with
    // O_APPEND too). Pipes and sockets have no offset and just go on. The
    // next write of the rest normally fails with the reason (no space, file
    // too large); it goes through only when the shortfall had a passing
    // cause.
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) continue;
    if (start < 0) {
      start = at - n;
    } else if (at - n != end) {
      // Another writer's bytes lie between this call's pieces: the record
      // is split, and only the last piece can be taken back.
      drop_own_tail(at - n, at);
      return base::error{"write " + path_ + ": record split by another writer"};
    }
    end = at;
  }
  return done;
}

void file::drop_own_tail(off_t start, off_t end) noexcept {
  // Only when the file still ends where this call's bytes end: anything
  // past that was appended by someone else after us and must stay. A
  // writer appending between this check and the cut would lose its bytes;
  // the window is two system calls, and only after a failed write.
  if (start < 0 || end < start) return;
  struct stat st{};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != end) return;
  while (::ftruncate(fd_, start) != 0 && errno == EINTR) {
  }
}

base::result<void> file::close() {
  if (fd_ < 0) return misuse("close");
  // The descriptor is gone after close whatever it answers, even EINTR, so
  // it is never closed again.
  const int rc = ::close(std::exchange(fd_, -1));
  if (rc != 0) return system_failure("close", path_, errno);
  return {};
}

}  // namespace fs
