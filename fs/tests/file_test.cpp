/*
 * Exercises fs::file on real files: opening for append, writing, failed writes, closing and
 * moving. The cases act through fs::file and then check the outcome by other means, such as
 * reading the file back, its mode bits or /proc/self/fd. Lack of room comes from /dev/full or a
 * small tmpfs in a private mount namespace, and the file-size limit is set in a forked child so
 * that the test process keeps its own limits and signal handling. The main rule under test is that
 * a failed write leaves the file as it was, unless another writer's bytes already follow the
 * partial piece.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "fs/file.h"
#include "temp_tree.h"

namespace {

using fs_test::read_file;
using fs_test::temp_tree;

constexpr unsigned k_mode_0666 = 0666;

// The umask belongs to the whole process and umask() returns the old one, so the constructor sets
// and saves in one call; the destructor restores it even when an ASSERT leaves the test early.
class scoped_umask {
 public:
  explicit scoped_umask(mode_t mask) : previous_(::umask(mask)) {}
  ~scoped_umask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

mode_t permission_bits(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type but keeps set-uid, set-gid and sticky beside the nine permission
  // bits. After a failed stat the zeroed struct gives 0.
  return st.st_mode & 07777;
}

// The descriptors of this process that refer to `path`.
std::vector<int> descriptors_on(const std::string& path) {
  std::vector<int> found;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return found;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    // readlink() adds no terminating NUL, so the length it returns bounds the string. The kernel
    // reports an absolute, resolved path, and `path` has to be spelled the same way to match.
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path) found.push_back(std::stoi(e->d_name));
  }
  ::closedir(d);
  return found;
}

TEST(FileOpenAppend, CreatesWithModeUnderUmask) {
  const temp_tree tree;
  const scoped_umask mask(027);
  const std::string p = tree.path("new.txt");
  base::result<fs::file> f = fs::file::open_append(p, k_mode_0666);
  ASSERT_TRUE(f.ok()) << f.error().message;
  EXPECT_TRUE(f->is_open());
  EXPECT_EQ(f->path(), p);
  // 0666 with the bits of 027 taken away is 0640.
  EXPECT_EQ(permission_bits(p), 0640u);
}

TEST(FileOpenAppend, AppendsToExistingFileAndKeepsItsMode) {
  const temp_tree tree;
  const std::string p = tree.path("urls.txt");
  tree.write_file("urls.txt", "old\r\n");
  ASSERT_EQ(::chmod(p.c_str(), 0600), 0);

  // Each record gets a fresh open, so the second one lands after the first only if opening neither
  // truncates nor starts at offset 0. Each is 5 bytes: three letters and CR LF.
  for (const char* record : {"one\r\n", "two\r\n"}) {
    base::result<fs::file> f = fs::file::open_append(p, k_mode_0666);
    ASSERT_TRUE(f.ok()) << f.error().message;
    base::result<std::size_t> n = f->write(record);
    ASSERT_TRUE(n.ok()) << n.error().message;
    EXPECT_EQ(*n, 5u);
    ASSERT_TRUE(f->close().ok());
  }
  EXPECT_EQ(read_file(p), "old\r\none\r\ntwo\r\n");
  // The mode passed to open counts only when the file is created, so 0600 stays.
  EXPECT_EQ(permission_bits(p), 0600u);
}

TEST(FileOpenAppend, ReportsSystemReasons) {
  const temp_tree tree;
  tree.make_dir("www");
  tree.make_dir("www/urls.txt");
  const struct {
    // A std::string rather than a C string, because the last row holds a NUL inside: its length of
    // 3 is given explicitly, and the whole name must show up in the error text.
    std::string path;
    std::string want;
  } cases[] = {
      {tree.path("www/urls.txt"), "open " + tree.path("www/urls.txt") + ": is a directory"},
      {tree.path("missing/urls.txt"), "open " + tree.path("missing/urls.txt") + ": no such file or directory"},
      {std::string("a\0b", 3), "open " + std::string("a\0b", 3) + ": invalid argument"},
  };
  for (const auto& c : cases) {
    base::result<fs::file> f = fs::file::open_append(c.path, k_mode_0666);
    ASSERT_FALSE(f.ok()) << c.path;
    EXPECT_EQ(f.error().message, c.want);
  }
}

TEST(FileOpenAppend, DescriptorIsCloseOnExecAndReleasedByDestructor) {
  const temp_tree tree;
  const std::string p = tree.path("f");
  {
    base::result<fs::file> f = fs::file::open_append(p, k_mode_0666);
    ASSERT_TRUE(f.ok()) << f.error().message;
    const std::vector<int> fds = descriptors_on(p);
    ASSERT_EQ(fds.size(), 1u);
    // Close-on-exec is a flag of the descriptor (F_GETFD), while access mode and O_APPEND belong
    // to the open file (F_GETFL), hence two queries.
    EXPECT_NE(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(::fcntl(fds[0], F_GETFL) & (O_ACCMODE | O_APPEND), O_WRONLY | O_APPEND);
  }
  EXPECT_TRUE(descriptors_on(p).empty());
}

TEST(FileWrite, DeviceFullReportsNoSpace) {
  // Linux lets /dev/full be opened and fails writes to it with ENOSPC, so this case needs no mount
  // and no privileges.
  base::result<fs::file> f = fs::file::open_append("/dev/full", k_mode_0666);
  ASSERT_TRUE(f.ok()) << f.error().message;
  base::result<std::size_t> n = f->write("x");
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().message, "write /dev/full: no space left on device");
}

// A tmpfs of `bytes` mounted on `dir` in a mount namespace of this thread's
// own (made once; the machine's mounts are never touched), unmounted when
// the object goes. `why_not()` says why it could not be had.
class small_disk {
 public:
  small_disk(const std::string& dir, std::size_t bytes) : dir_(dir) {
    // The static runs the lambda once per process and keeps its outcome, so later disks share the
    // one namespace, or report the same reason for not having it.
    static const std::string private_mounts = [] {
      if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
      // A new namespace inherits the propagation of its mounts; where "/" is shared, a tmpfs
      // mounted here would also appear outside. Making the tree private, recursively, must
      // therefore come before the first mount.
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("mount --make-rprivate /: ") + std::strerror(errno);
      }
      return std::string();
    }();
    why_not_ = private_mounts;
    if (!why_not_.empty()) return;
    const std::string size = "size=" + std::to_string(bytes);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) != 0) {
      why_not_ = "mount tmpfs: " + std::string(std::strerror(errno));
    }
  }
  ~small_disk() {
    // An empty reason means the mount succeeded, so nothing else is ever unmounted here.
    // MNT_DETACH takes the mount away even while a file on it is still open.
    if (why_not_.empty()) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same directory a second time.
  small_disk(const small_disk&) = delete;
  small_disk& operator=(const small_disk&) = delete;
  [[nodiscard]] const std::string& why_not() const { return why_not_; }

 private:
  std::string dir_;
  std::string why_not_;
};

// tmpfs sizes and counts in pages of the machine, 4 KiB on some and 16 or
// 64 KiB on others.
const std::size_t k_page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

// Equal bytes; on a difference, the sizes and where they first differ
// rather than pages of text.
::testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  // If one string is a prefix of the other, the loop stops at the shorter length; substr() at
  // exactly the size gives an empty string, so the message can still be built.
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                       << "; first difference at " << at << ": got \""
                                       << got.substr(at, 24) << "\", want \"" << want.substr(at, 24) << "\"";
}

// The disk holds 4 pages; a filler takes 2, so the file can grow to 2 pages
// (tmpfs counts whole pages) until the filler goes.
TEST(FileWrite, FullDiskLeavesTheFileAsItWasAndTheSameWriteGoesInOnceThereIsRoom) {
  const temp_tree tree;
  tree.make_dir("disk");
  const small_disk disk(tree.path("disk"), 4 * k_page);
  if (!disk.why_not().empty()) GTEST_SKIP() << "no private tmpfs: " << disk.why_not();
  const std::string p = tree.path("disk/urls.txt");
  const std::string filler = tree.path("disk/filler");
  // With 4 KiB pages the first row starts at 8182 bytes: 10 more fill the second page, and the
  // remaining 20 would need a third, which the filler holds.
  const struct {
    std::size_t before;  // bytes in the file before the write
    std::size_t record;
  } cases[] = {
      {2 * k_page - 10, 30},       // 10 bytes go in, the rest does not
      {2 * k_page, 30},            // nothing goes in
      {k_page, 2 * k_page + 100},  // longer than the room left, in one write
      {10, 3 * k_page},            // as long as the whole disk
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("before " + std::to_string(c.before) + ", record " + std::to_string(c.record));
    ::unlink(p.c_str());
    // The filler must be back in place before the old content is written, since the previous round
    // removed it.
    tree.write_file("disk/filler", std::string(2 * k_page, 'f'));
    const std::string old(c.before, 'o');
    tree.write_file("disk/urls.txt", old);
    // The size in the table includes the closing CR LF.
    const std::string record = std::string(c.record - 2, 'r') + "\r\n";

    base::result<fs::file> f = fs::file::open_append(p, k_mode_0666);
    ASSERT_TRUE(f.ok()) << f.error().message;
    base::result<std::size_t> n = f->write(record);
    ASSERT_FALSE(n.ok());
    EXPECT_EQ(n.error().message, "write " + p + ": no space left on device");
    // Whatever part of the record went in before the disk was full must have been cut off again.
    EXPECT_TRUE(same_bytes(read_file(p), old));

    ASSERT_EQ(::unlink(filler.c_str()), 0);
    // The same handle is used again, so a failed write must leave it open and still appending. The
    // largest row needs 3 pages and 100 bytes, which the 4 pages now hold.
    n = f->write(record);
    ASSERT_TRUE(n.ok()) << n.error().message;
    EXPECT_EQ(*n, record.size());
    EXPECT_TRUE(same_bytes(read_file(p), old + record));
  }
}

TEST(FileWrite, RecordThatFillsTheDiskExactlyGoesIn) {
  const temp_tree tree;
  tree.make_dir("disk");
  const small_disk disk(tree.path("disk"), 2 * k_page);
  if (!disk.why_not().empty()) GTEST_SKIP() << "no private tmpfs: " << disk.why_not();
  const std::string p = tree.path("disk/urls.txt");
  tree.write_file("disk/urls.txt", std::string(k_page + 100, 'o'));
  base::result<fs::file> f = fs::file::open_append(p, k_mode_0666);
  ASSERT_TRUE(f.ok()) << f.error().message;
  // With 4 KiB pages, 4196 bytes and 3996 more make 8192, exactly the two pages of the disk; the
  // single byte written next would need a third.
  base::result<std::size_t> n = f->write(std::string(k_page - 100, 'r'));
  ASSERT_TRUE(n.ok()) << n.error().message;
  EXPECT_TRUE(same_bytes(read_file(p), std::string(k_page + 100, 'o') + std::string(k_page - 100, 'r')));
  n = f->write("x");
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().message, "write " + p + ": no space left on device");
}

// What a write in a child process under a file-size limit of `limit` bytes
// made of the file `path` holding `before` bytes: the error text, or "ok".
// With `foreign`, another writer appends those bytes to the file between the
// write's partial piece and its cut-back (from the handler of SIGXFSZ, which
// the second, refused, piece raises).
std::string write_under_limit(const std::string& path, std::size_t before, rlim_t limit,
                              const std::string& record, const char* foreign = nullptr) {
  // A signal handler has to be a plain function, so its lambda can capture nothing; these statics
  // carry the foreign bytes and the path to it.
  static const char* g_foreign = nullptr;
  static const char* g_path = nullptr;
  g_foreign = foreign;
  g_path = path.c_str();
  int report[2];
  if (::pipe(report) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    {
      base::result<fs::file> prefill = fs::file::open_append(path, k_mode_0666);
      // The prefill runs before the limit is set, so it cannot be refused by it. Exit codes 2, 3
      // and 4 tell which preparation failed, and _exit() skips the exit handlers and stdio buffers
      // inherited from the parent.
      if (!prefill || !prefill->write(std::string(before, 'o'))) ::_exit(2);
    }
    if (foreign == nullptr) {
      // By default SIGXFSZ kills the process; ignored, it lets the refused write return EFBIG.
      std::signal(SIGXFSZ, SIG_IGN);
    } else {
      std::signal(SIGXFSZ, [](int) {
        // The limit has to go first, or the handler's own append would be refused too. The
        // interrupted write still fails with EFBIG, as the kernel had already refused it.
        const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &none);
        const int fd = ::open(g_path, O_WRONLY | O_APPEND);
        (void)!::write(fd, g_foreign, std::strlen(g_foreign));
        ::close(fd);
      });
    }
    // Just the soft limit is lowered; the hard one stays unlimited so that the handler can raise
    // the soft one again.
    const rlimit lim{limit, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(3);
    base::result<fs::file> f = fs::file::open_append(path, k_mode_0666);
    if (!f) ::_exit(4);
    base::result<std::size_t> n = f->write(record);
    const std::string text = n ? std::string("ok") : n.error().message;
    (void)!::write(report[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string text;
  char buf[512];
  ssize_t got;
  while ((got = ::read(report[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(got));
  ::close(report[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child that stopped early sent no text, so its raw wait status is reported instead: exit code
  // 2 shows as 512.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: status " + std::to_string(status);
  return text;
}

TEST(FileWrite, FileSizeLimitFailsAsTooLargeAndLeavesTheFileAsItWas) {
  const temp_tree tree;
  // The limit applies to the file's size, not to one write: 90 bytes plus 30 would reach 120, so
  // 10 go in and 20 are refused, while 70 plus 30 ends exactly at 100.
  const struct {
    std::size_t before;
    rlim_t limit;
    std::size_t record;
    const char* want;  // nullptr: the write fails with "file too large"
  } cases[] = {
      {90, 100, 30, nullptr},           // 10 bytes fit under the limit
      {100, 100, 30, nullptr},          // none fit
      {10, 100, 8000, nullptr},         // past the buffer size
      {70, 100, 30, "ok"},              // exactly up to the limit
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("before " + std::to_string(c.before) + ", record " + std::to_string(c.record));
    // A file of its own for each row, because the child appends its prefill to whatever is there.
    const std::string p = tree.path("urls" + std::to_string(i++) + ".txt");
    const std::string record(c.record, 'r');
    const std::string got = write_under_limit(p, c.before, c.limit, record);
    if (c.want == nullptr) {
      EXPECT_EQ(got, "write " + p + ": file too large");
      EXPECT_TRUE(same_bytes(read_file(p), std::string(c.before, 'o')));
    } else {
      EXPECT_EQ(got, c.want);
      EXPECT_TRUE(same_bytes(read_file(p), std::string(c.before, 'o') + record));
    }
  }
}

TEST(FileWrite, BytesAnotherWriterAppendedAfterAPartialWriteStay) {
  const temp_tree tree;
  const std::string p = tree.path("urls.txt");
  // The first 10 bytes of the record bring the file to 100; the next piece raises the signal, and
  // its handler appends 7 bytes, for 107 in the end.
  const std::string got = write_under_limit(p, 90, 100, std::string(30, 'r'), "other\r\n");
  EXPECT_EQ(got, "write " + p + ": file too large");
  // The partial piece cannot go without the other writer's record after it.
  EXPECT_TRUE(same_bytes(read_file(p), std::string(90, 'o') + std::string(10, 'r') + "other\r\n"));
}

TEST(FileState, AbsentAndClosedHandlesFailWithInvalidArgument) {
  fs::file absent;
  EXPECT_FALSE(absent.is_open());
  base::result<std::size_t> w = absent.write("x");
  ASSERT_FALSE(w.ok());
  // A handle that was never opened has no path, so the error carries neither operation nor name; a
  // closed one, below, still names both.
  EXPECT_EQ(w.error().message, "invalid argument");
  base::result<void> c = absent.close();
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().message, "invalid argument");

  const temp_tree tree;
  const std::string p = tree.path("f");
  base::result<fs::file> f = fs::file::open_append(p, k_mode_0666);
  ASSERT_TRUE(f.ok()) << f.error().message;
  ASSERT_TRUE(f->close().ok());
  EXPECT_FALSE(f->is_open());
  base::result<void> again = f->close();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "close " + p + ": invalid argument");
  base::result<std::size_t> late = f->write("x");
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message, "write " + p + ": invalid argument");
  EXPECT_EQ(read_file(p), "");
}

TEST(FileState, MoveTransfersTheDescriptor) {
  const temp_tree tree;
  const std::string p = tree.path("f");
  base::result<fs::file> opened = fs::file::open_append(p, k_mode_0666);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  fs::file a = std::move(*opened);
  fs::file b = std::move(a);
  EXPECT_FALSE(a.is_open());  // NOLINT: the moved-from state is the point
  // The moved-from handle acts like one never opened: its error has no path.
  base::result<std::size_t> w = a.write("lost");
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().message, "invalid argument");
  ASSERT_TRUE(b.write("kept").ok());

  // Assigning over an open file closes the descriptor it held.
  base::result<fs::file> other = fs::file::open_append(tree.path("g"), k_mode_0666);
  ASSERT_TRUE(other.ok());
  b = std::move(*other);
  // `b` was the last holder of a descriptor on `p`, so none may remain after the assignment.
  EXPECT_TRUE(descriptors_on(p).empty());
  EXPECT_EQ(read_file(p), "kept");
}

}  // namespace
