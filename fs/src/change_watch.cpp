// Change notifications for path lookups: inotify watches on the directories
// a lookup looks into, and the mount table's poll signal, checked together
// in one poll.

#include "fs/change_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "eval_symlinks_internal.h"
#include "fs/path.h"

namespace fs {
namespace {

// Every change to a directory's entries or to its own standing, but for
// attribute changes; writes to the files in it are left out. IN_UNMOUNT and
// IN_Q_OVERFLOW come unasked.
constexpr std::uint32_t k_entry_events =
    IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;
// The same and the attribute changes of the directory and of its entries.
// IN_ATTRIB is the one of these that the kernel sends up from the entries:
// while it is asked for, every write to a file in the directory goes
// through the parent-notification path, even though writes are not asked
// for.
constexpr std::uint32_t k_directory_events = k_entry_events | IN_ATTRIB;
// A watched file's own attribute changes; its removal and renaming are
// changes to the entries of its directory, watched there.
constexpr std::uint32_t k_file_events = IN_ATTRIB | IN_DONT_FOLLOW;

// A full queue holds at most max_queued_events (16,384 by default) events;
// each read takes many. The bound only guards against a writer that keeps
// the queue full while it is drained.
constexpr int k_max_drain_reads = 4096;

// Watches kept between armings before they are all removed: the lookups of
// one save watch a dozen directories or so; many more means the paths keep
// changing, and the left-over watches would only raise false changes.
constexpr std::size_t k_max_watches_kept = 256;

// f_type values (linux/magic.h) of the file systems that `is_vouched_file_system`
// accepts. Kept as a list of the accepted, not of the refused: an unknown
// file system is taken to be one whose changes can bypass this kernel.
constexpr std::array<long, 9> k_vouched_magics{
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // XFS
    0x9123683E,  // Btrfs
    0xF2F52010,  // F2FS
    0x3153464a,  // JFS
    0x52654973,  // ReiserFS
    0xca451a4e,  // bcachefs
    0x01021994,  // tmpfs
    0x858458f6,  // ramfs
};

bool on_vouched_file_system(const std::string& path) noexcept {
  struct statfs sfs{};
  int rc;
  do {
    rc = ::statfs(path.c_str(), &sfs);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 && is_vouched_file_system(static_cast<long>(sfs.f_type));
}

// The directory in which the last element of `dest` is looked up.
// `dest` holds at least one element after its root.
std::string parent_of(const std::string& dest) {
  const std::size_t slash = dest.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return dest.substr(0, slash);
}

}  // namespace

bool is_vouched_file_system(long magic) noexcept {
  return std::find(k_vouched_magics.begin(), k_vouched_magics.end(), magic) != k_vouched_magics.end();
}

change_watch::change_watch(change_watch&& other) noexcept
    : inotify_(std::exchange(other.inotify_, -1)),
      mounts_(std::exchange(other.mounts_, -1)),
      vouches_(std::exchange(other.vouches_, false)),
      watched_(std::move(other.watched_)),
      descriptors_(std::move(other.descriptors_)),
      change_read_(std::exchange(other.change_read_, false)) {}

change_watch& change_watch::operator=(change_watch&& other) noexcept {
  if (this != &other) {
    close_all();
    inotify_ = std::exchange(other.inotify_, -1);
    mounts_ = std::exchange(other.mounts_, -1);
    vouches_ = std::exchange(other.vouches_, false);
    watched_ = std::move(other.watched_);
    descriptors_ = std::move(other.descriptors_);
    change_read_ = std::exchange(other.change_read_, false);
  }
  return *this;
}

change_watch::~change_watch() { close_all(); }

void change_watch::close_all() noexcept {
  if (inotify_ >= 0) ::close(std::exchange(inotify_, -1));
  if (mounts_ >= 0) ::close(std::exchange(mounts_, -1));
  vouches_ = false;
}

change_watch change_watch::open() noexcept {
  change_watch w;
  w.inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // The mount table signals POLLPRI once for every change after it was
  // opened (each report is consumed by the poll that sees it).
  do {
    w.mounts_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  } while (w.mounts_ < 0 && errno == EINTR);
  if (w.inotify_ < 0 || w.mounts_ < 0) w.close_all();
  w.vouches_ = w.inotify_ >= 0;
  return w;
}

void change_watch::clear() noexcept {
  if (inotify_ < 0) return;
  // Watches stay in place from one arming to the next: the next lookups
  // mostly declare the same directories again, and adding a watch to a
  // directory that has none costs a walk over all its cached entries. One
  // left over from an earlier arming can only report a change too many.
  if (descriptors_.size() > k_max_watches_kept) {
    for (const int wd : descriptors_) (void)::inotify_rm_watch(inotify_, wd);
    descriptors_.clear();
  }
  watched_.clear();
  change_read_ = false;
  // Removing a watch queues its IN_IGNORED: drain after the removals.
  std::array<char, 4096> events;
  for (int i = 0; i < k_max_drain_reads; ++i) {
    const ssize_t n = ::read(inotify_, events.data(), events.size());
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  vouches_ = true;
}

void change_watch::add_directory_watch(const std::string& dir, bool follow_last, bool looked_into) {
  if (!vouches_) return;
  const auto same_text = declared(dir);
  if (same_text != watched_.end() && !same_text->entries_only) {
    same_text->looked_into = same_text->looked_into || looked_into;
    return;
  }
  std::uint32_t mask = k_directory_events;
  if (!follow_last) mask |= IN_DONT_FOLLOW;
  // Adding to a directory watched already replaces its mask: a watch made
  // entries-only gets the attribute changes back.
  const int wd = ::inotify_add_watch(inotify_, dir.c_str(), mask);
  if (wd < 0) {
    vouches_ = false;
    return;
  }
  if (same_text != watched_.end()) {
    same_text->descriptor = wd;
    same_text->entries_only = false;
    same_text->looked_into = same_text->looked_into || looked_into;
  } else {
    watched_.push_back({dir, wd, looked_into, false});
  }
  // Another text for the same directory: every declaration of it now has
  // the full watch.
  for (declared_directory& d : watched_)
    if (d.descriptor == wd) d.entries_only = false;
  // The same directory gives the same descriptor again.
  if (std::find(descriptors_.begin(), descriptors_.end(), wd) == descriptors_.end()) descriptors_.push_back(wd);
  if (!on_vouched_file_system(dir)) vouches_ = false;
}

void change_watch::watch_lookup(std::string_view path) {
  if (!vouches_) return;
  if (path.find('\0') != std::string_view::npos) {
    vouches_ = false;
    return;
  }
  // The walk of `eval_symlinks`, watching the directory of every entry it
  // examines before examining it. The directory is followed to: a link in
  // its place was a change in the directory above, which is watched
  // already. Where the walk fails, the lookup fails the same way each time
  // until something watched changes.
  struct watch_each_directory final : walk_observer {
    change_watch& watch;
    explicit watch_each_directory(change_watch& w) : watch(w) {}
    bool before_examining(const std::string& entry) override {
      watch.add_directory_watch(parent_of(entry), true, true);
      return watch.vouches_;
    }
  } observer(*this);
  (void)walk_symlinks(path, &observer);
}

void change_watch::watch_directory(std::string_view path) {
  if (!vouches_) return;
  if (path.find('\0') != std::string_view::npos) {
    vouches_ = false;
    return;
  }
  add_directory_watch(std::string(path), false, false);
}

void change_watch::watch_regular_file(std::string_view path) {
  if (!vouches_) return;
  const std::string name(path);
  struct stat st{};
  if (name.find('\0') != std::string::npos || ::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      !on_vouched_file_system(name)) {
    vouches_ = false;
    return;
  }
  // The path names the file that was opened: had its entry been replaced
  // since, the directory's watch, in place since before the open, has
  // reported that.
  const int wd = ::inotify_add_watch(inotify_, name.c_str(), k_file_events);
  if (wd < 0) {
    vouches_ = false;
    return;
  }
  if (std::find(descriptors_.begin(), descriptors_.end(), wd) == descriptors_.end()) descriptors_.push_back(wd);
  // Only now, with the file's own watch in place, may its directory stop
  // reporting the file's attribute changes.
  watch_entries_only(parent_of(name));
}

void change_watch::watch_entries_only(const std::string& dir) {
  const auto at = declared(dir);
  if (at == watched_.end() || at->looked_into || at->entries_only) return;
  // Declared under another text (through a link), or looked into under one.
  for (const declared_directory& d : watched_)
    if (d.descriptor == at->descriptor && &d != &*at) return;
  // Its own attribute changes must still show: through its parent's watch.
  // The parent's entry for it is the directory itself unless it is a mount
  // point (a mount made later changes the mount table).
  const std::string parent = parent_of(dir);
  if (parent == dir) return;
  const auto parent_at = std::find_if(watched_.begin(), watched_.end(), [&](const declared_directory& d) {
    return d.dir == parent && !d.entries_only;
  });
  if (parent_at == watched_.end()) return;
  struct statx stx{};
  if (::statx(AT_FDCWD, dir.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &stx) != 0 ||
      (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 || (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
    return;
  }
  const int wd = ::inotify_add_watch(inotify_, dir.c_str(), k_entry_events | IN_DONT_FOLLOW);
  if (wd != at->descriptor) {
    // Another directory by now: its old one reported the change. The watch
    // added is one more to remove at some `clear()`.
    if (wd >= 0 && std::find(descriptors_.begin(), descriptors_.end(), wd) == descriptors_.end())
      descriptors_.push_back(wd);
    vouches_ = wd >= 0 && vouches_;
    return;
  }
  at->entries_only = true;
}

std::vector<change_watch::declared_directory>::iterator change_watch::declared(std::string_view dir) noexcept {
  return std::find_if(watched_.begin(), watched_.end(), [&](const declared_directory& d) { return d.dir == dir; });
}

bool change_watch::take_creation(std::string_view dir, std::string_view name) noexcept {
  if (!vouches_) return false;
  const auto at = declared(dir);
  const int wd = at == watched_.end() ? -1 : at->descriptor;
  int creations = 0;
  bool others = false;
  alignas(inotify_event) std::array<char, 4096> events;
  for (int i = 0; i < k_max_drain_reads; ++i) {
    const ssize_t n = ::read(inotify_, events.data(), events.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (std::size_t off = 0; off + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
      inotify_event ev;
      std::memcpy(&ev, events.data() + off, sizeof ev);
      const char* text = events.data() + off + sizeof ev;
      const std::string_view named(text, ::strnlen(text, ev.len));
      if (ev.wd == wd && ev.mask == IN_CREATE && named == name) {
        ++creations;
      } else {
        others = true;
      }
      off += sizeof ev + ev.len;
    }
  }
  const bool only_it = !others && creations == 1;
  // Anything else read here is a change that `changed` must still report.
  if (!only_it && (others || creations > 0)) change_read_ = true;
  return only_it;
}

bool change_watch::changed() noexcept {
  if (!vouches_ || change_read_) return true;
  std::array<pollfd, 2> fds{pollfd{inotify_, POLLIN, 0}, pollfd{mounts_, POLLPRI, 0}};
  // Anything ready, and any failure of poll itself, counts as a change.
  const int ready = ::poll(fds.data(), fds.size(), 0);
  if (ready == 0) return false;
  // The mount table reports a change to one poll only: keep it reported.
  // Notifications stay queued until read.
  if (ready < 0 || fds[1].revents != 0) change_read_ = true;
  return true;
}

}  // namespace fs
