#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "fs/file.h"
#include "temp_tree.h"

namespace {

using fs_test::read_file;
using fs_test::temp_tree;

constexpr unsigned k_mode_0666 = 0666;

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
  EXPECT_EQ(permission_bits(p), 0640u);
}

TEST(FileOpenAppend, AppendsToExistingFileAndKeepsItsMode) {
  const temp_tree tree;
  const std::string p = tree.path("urls.txt");
  tree.write_file("urls.txt", "old\r\n");
  ASSERT_EQ(::chmod(p.c_str(), 0600), 0);

  for (const char* record : {"one\r\n", "two\r\n"}) {
    base::result<fs::file> f = fs::file::open_append(p, k_mode_0666);
    ASSERT_TRUE(f.ok()) << f.error().message;
    base::result<std::size_t> n = f->write(record);
    ASSERT_TRUE(n.ok()) << n.error().message;
    EXPECT_EQ(*n, 5u);
    ASSERT_TRUE(f->close().ok());
  }
  EXPECT_EQ(read_file(p), "old\r\none\r\ntwo\r\n");
  EXPECT_EQ(permission_bits(p), 0600u);
}

TEST(FileOpenAppend, ReportsSystemReasons) {
  const temp_tree tree;
  tree.make_dir("www");
  tree.make_dir("www/urls.txt");
  const struct {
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
    EXPECT_NE(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(::fcntl(fds[0], F_GETFL) & (O_ACCMODE | O_APPEND), O_WRONLY | O_APPEND);
  }
  EXPECT_TRUE(descriptors_on(p).empty());
}

TEST(FileWrite, DeviceFullReportsNoSpace) {
  base::result<fs::file> f = fs::file::open_append("/dev/full", k_mode_0666);
  ASSERT_TRUE(f.ok()) << f.error().message;
  base::result<std::size_t> n = f->write("x");
  ASSERT_FALSE(n.ok());
  EXPECT_EQ(n.error().message, "write /dev/full: no space left on device");
}

TEST(FileState, AbsentAndClosedHandlesFailWithInvalidArgument) {
  fs::file absent;
  EXPECT_FALSE(absent.is_open());
  base::result<std::size_t> w = absent.write("x");
  ASSERT_FALSE(w.ok());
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
  base::result<std::size_t> w = a.write("lost");
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().message, "invalid argument");
  ASSERT_TRUE(b.write("kept").ok());

  // Assigning over an open file closes the descriptor it held.
  base::result<fs::file> other = fs::file::open_append(tree.path("g"), k_mode_0666);
  ASSERT_TRUE(other.ok());
  b = std::move(*other);
  EXPECT_TRUE(descriptors_on(p).empty());
  EXPECT_EQ(read_file(p), "kept");
}

}  // namespace
