#pragma once
/// \file
/// Change notifications for the entries that a set of path lookups depends
/// on, so that a result worked out from the file system can be kept until
/// the kernel says that something it rests on may have changed.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fs {

/// One inotify instance and the process's mount table, polled together.
///
/// Use: `clear()`, then declare what the lookups look at (`watch_lookup`,
/// `watch_directory`), then do the lookups (and the open, followed by
/// `watch_regular_file` of what it opened), then
/// keep their outcome while `vouches()` holds and `changed()` is false.
/// Declaring before looking is what makes it sound: a change made after a
/// watch was added is queued; a change made before is seen by the lookup.
///
/// What counts as a change: in a watched directory, an entry created,
/// removed, renamed in or out, or its attributes changed (mode, owner,
/// ACLs; see `watch_regular_file` for where that narrows); the directory
/// itself renamed, removed, its attributes changed or its file system
/// unmounted; the watched file's attributes changed; a notification queue
/// overflow; and
/// any mount or unmount in the process's mount namespace. Writes to files
/// are not changes (the caller's own appends must not count).
///
/// It can vouch only for file systems whose changes all pass through this
/// kernel: a fixed list of local disk and memory file systems (see
/// `is_vouched_file_system`). On anything else (network and user-space file
/// systems, overlays whose lower layers can change underneath), when a watch
/// cannot be added (no read permission, watch limit reached), or when an
/// entry is not what the caller requires, `vouches()` is false until the
/// next `clear()`.
///
/// Not covered, by the kernel's design: file flags set by ioctl (immutable,
/// append-only) and security-module policies, which change no watched
/// attribute; callers must treat a failure that such a change can cause as
/// a sign to work everything out again.
///
/// Move-only; owns its two descriptors (close-on-exec) and closes them on
/// destruction. Not thread-safe.
class change_watch {
 public:
  /// Watches nothing and never vouches.
  change_watch() noexcept = default;
  change_watch(const change_watch&) = delete;
  change_watch& operator=(const change_watch&) = delete;
  change_watch(change_watch&& other) noexcept;
  change_watch& operator=(change_watch&& other) noexcept;
  ~change_watch();

  /// Opens the inotify instance and /proc/self/mountinfo. When either
  /// cannot be had (instance limit, no /proc), the result never vouches.
  /// Does not allocate beyond the object.
  [[nodiscard]] static change_watch open() noexcept;

  /// Forgets what was declared, drops the notifications queued so far and
  /// starts vouching again (when open). The watches themselves stay until
  /// more than 256 have gathered (re-adding costs the kernel a walk over the
  /// directory's entries); one no longer declared can only make `changed()`
  /// true once too often. Allocates nothing.
  void clear() noexcept;

  /// Watches every directory that resolving `path` element by element
  /// looks an entry up in, following symbolic links as the system's own
  /// lookup and `eval_symlinks` do: each directory on the way and, for
  /// every link met, each directory on the way of its target. A relative
  /// `path` starts in the working directory ("."). The walk stops where the
  /// lookup would fail (a missing entry, a non-directory with more to walk,
  /// more than 255 links); the directory in which it failed is watched, so
  /// that the entry appearing shows. Allocates.
  void watch_lookup(std::string_view path);

  /// Watches the directory `path` itself, which must be a directory and no
  /// symbolic link (the links on the way to it are followed); otherwise
  /// stops vouching. Allocates a copy of `path`.
  void watch_directory(std::string_view path);

  /// Requires `path` to name a regular file, itself no symbolic link, on a
  /// vouched file system, and watches the file's own attribute changes
  /// (mode, owner, ACLs, link count); otherwise stops vouching. Allocates a
  /// copy of `path`.
  ///
  /// For a file opened after `watch_directory` declared the directory
  /// holding it: attribute changes up to this call are reported by that
  /// directory, later ones by the file's own watch. From here on the
  /// directory reports changes to its entries and to itself only, not its
  /// entries' attribute changes (a directory watched for those makes every
  /// write to any file in it pass through the notification code) — when
  /// nothing declared needs more: no lookup looks into it, its parent is
  /// watched too (which reports the directory's own attribute changes), and
  /// it is no mount point (whose attribute changes its parent never sees).
  void watch_regular_file(std::string_view path);

  /// Reads the notifications queued so far; true (and they are gone) when
  /// they are exactly one: the creation of the entry `name` in the watched
  /// directory `dir` (as declared). A caller that has just opened `dir/name`
  /// with creation asks this to tell its own creation from a change: with
  /// no removal or rename reported, an entry can only have been created
  /// once, before that open. Anything else read stays a change for
  /// `changed()`. Allocates nothing.
  [[nodiscard]] bool take_creation(std::string_view dir, std::string_view name) noexcept;

  /// True while every watch asked for since `clear()` was added on a
  /// vouched file system and every requirement held.
  [[nodiscard]] bool vouches() const noexcept { return vouches_; }

  /// True when the watch does not vouch, or when a notification or a mount
  /// change has arrived since `clear()` (or poll failed). One system call;
  /// allocates nothing.
  [[nodiscard]] bool changed() noexcept;

  /// True while it holds its descriptors (from a successful `open()` on):
  /// also when it does not vouch.
  [[nodiscard]] bool holds_descriptors() const noexcept { return inotify_ >= 0; }

  /// The number of directories watched since `clear()`; for tests.
  [[nodiscard]] std::size_t watched() const noexcept { return watched_.size(); }

 private:
  /// One directory declared since `clear()`, by the text it was declared
  /// with.
  struct declared_directory {
    std::string dir;
    int descriptor;
    bool looked_into;  // by a lookup: its entries' attributes matter
    bool entries_only;  // its watch no longer reports its entries' attributes
  };

  void add_directory_watch(const std::string& dir, bool follow_last, bool looked_into);
  /// Drops the watch on `dir`'s entries' attributes when nothing declared
  /// needs them (see `watch_regular_file`).
  void watch_entries_only(const std::string& dir);
  /// The directory declared under the text `dir`, or the end of `watched_`.
  [[nodiscard]] std::vector<declared_directory>::iterator declared(std::string_view dir) noexcept;
  void close_all() noexcept;

  int inotify_ = -1;
  int mounts_ = -1;
  bool vouches_ = false;
  // Each text added once per arming: lookups repeat the same ancestors.
  std::vector<declared_directory> watched_;
  std::vector<int> descriptors_;  // every watch descriptor in place
  bool change_read_ = false;  // a change was read by `take_creation` or reported
};

/// True for the file systems of which every change passes through the
/// local kernel and so raises notifications here: ext2/3/4, XFS, Btrfs,
/// F2FS, JFS, ReiserFS, bcachefs, tmpfs and ramfs. `magic` is `f_type` of
/// statfs.
[[nodiscard]] bool is_vouched_file_system(long magic) noexcept;

}  // namespace fs
