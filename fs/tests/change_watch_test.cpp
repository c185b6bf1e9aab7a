#include "fs/change_watch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "temp_tree.h"

namespace {

using fs_test::temp_tree;

// The tree every case starts from, entered as the working directory so that
// every lookup is relative and only the tree's own directories are watched
// (the temporary directory above it is busy with other tests):
//   a/b/c/file       the looked-up path is a/b/c/file
//   a/link -> ../t   a second path, through a link, is a/link/d
//   t/d
//   other/           nothing looked up here
struct watched_tree {
  temp_tree tree;
  fs_test::scoped_cwd inside{tree.root()};
  watched_tree() {
    tree.make_dir("a");
    tree.make_dir("a/b");
    tree.make_dir("a/b/c");
    tree.write_file("a/b/c/file", "x");
    tree.make_dir("t");
    tree.make_dir("t/d");
    tree.make_link("../t", "a/link");
    tree.make_dir("other");
  }
  std::string p(const char* relative) const { return relative; }
};

fs::change_watch armed(const watched_tree& w) {
  fs::change_watch watch = fs::change_watch::open();
  watch.clear();
  watch.watch_lookup(w.p("a/b/c/file"));
  watch.watch_lookup(w.p("a/link/d"));
  watch.watch_directory(w.p("a/b/c"));
  watch.watch_regular_file(w.p("a/b/c/file"));
  return watch;
}

struct change_case {
  const char* name;
  std::function<void(const watched_tree&)> change;
};

TEST(ChangeWatch, EveryChangeToWhatTheLookupsRestOnIsReported) {
  const std::vector<change_case> cases{
      {"rename an ancestor away", [](const watched_tree& w) { ::rename(w.p("a/b").c_str(), w.p("a/x").c_str()); }},
      {"rename the first element", [](const watched_tree& w) { ::rename(w.p("a").c_str(), w.p("z").c_str()); }},
      {"remove the file", [](const watched_tree& w) { ::unlink(w.p("a/b/c/file").c_str()); }},
      {"replace the file by rename",
       [](const watched_tree& w) {
         w.tree.write_file("other/new", "y");
         ::rename(w.p("other/new").c_str(), w.p("a/b/c/file").c_str());
       }},
      {"chmod the file", [](const watched_tree& w) { ::chmod(w.p("a/b/c/file").c_str(), 0400); }},
      {"chmod a directory on the way", [](const watched_tree& w) { ::chmod(w.p("a/b").c_str(), 0700); }},
      {"chown the watched directory", [](const watched_tree& w) { (void)!::chown(w.p("a/b/c").c_str(), 1, 1); }},
      {"retarget the link", [](const watched_tree& w) {
         ::unlink(w.p("a/link").c_str());
         w.tree.make_link("../other", "a/link");
       }},
      {"change inside the link's target", [](const watched_tree& w) { ::rmdir(w.p("t/d").c_str()); }},
      {"new entry beside the file", [](const watched_tree& w) { w.tree.write_file("a/b/c/sibling", ""); }},
  };
  for (const change_case& c : cases) {
    SCOPED_TRACE(c.name);
    watched_tree w;
    fs::change_watch watch = armed(w);
    ASSERT_TRUE(watch.vouches());
    EXPECT_FALSE(watch.changed());
    c.change(w);
    EXPECT_TRUE(watch.changed());
    // Once reported, it stays reported until cleared.
    EXPECT_TRUE(watch.changed());
  }
}

TEST(ChangeWatch, WritesReadsAndUnrelatedChangesAreNoChange) {
  watched_tree w;
  fs::change_watch watch = armed(w);
  ASSERT_TRUE(watch.vouches());
  const int fd = ::open(w.p("a/b/c/file").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "more", 4), 4);
  ::close(fd);
  EXPECT_EQ(fs_test::read_file(w.p("a/b/c/file")), "xmore");
  w.tree.write_file("other/unrelated", "z");
  ::rename(w.p("other/unrelated").c_str(), w.p("other/renamed").c_str());
  struct stat st{};
  ASSERT_EQ(::lstat(w.p("a/link").c_str(), &st), 0);
  EXPECT_FALSE(watch.changed());

  // clear() drops what was queued and forgets what was declared.
  w.tree.write_file("a/b/c/second", "");
  ASSERT_TRUE(watch.changed());
  watch.clear();
  EXPECT_FALSE(watch.changed());
  EXPECT_EQ(watch.watched(), 0u);
  // Declared again, the same directories are watched as before.
  watch.watch_lookup(w.p("a/b/c/file"));
  EXPECT_EQ(watch.watched(), 4u);
  EXPECT_FALSE(watch.changed());
  w.tree.write_file("a/b/c/third", "");
  EXPECT_TRUE(watch.changed());
}

// The inotify watches this process holds, as /proc lists them.
int inotify_watches_of_this_process() {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fdinfo", ec)) {
    std::ifstream info(e.path());
    for (std::string line; std::getline(info, line);) n += line.starts_with("inotify wd:");
  }
  return n;
}

TEST(ChangeWatch, ManyArmingsOverChangingPathsStayBounded) {
  // Each arming watches a directory of its own: the watches left over are
  // removed once more than 256 have gathered, so the instance never runs
  // into the system's watch limit, and what is declared still counts.
  watched_tree w;
  fs::change_watch watch = fs::change_watch::open();
  for (int i = 0; i < 600; ++i) {
    const std::string dir = "other/d" + std::to_string(i);
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    watch.clear();
    watch.watch_directory(dir);
    ASSERT_TRUE(watch.vouches()) << i;
    ASSERT_FALSE(watch.changed()) << i;
  }
  EXPECT_LE(inotify_watches_of_this_process(), 257);
  EXPECT_GT(inotify_watches_of_this_process(), 0);
  w.tree.write_file("other/d599/new", "");
  EXPECT_TRUE(watch.changed());
}

TEST(ChangeWatch, OwnCreationIsToldFromOtherChanges) {
  struct creation_case {
    const char* name;
    std::function<void(const watched_tree&)> change;
    bool only_the_creation;
  };
  const std::vector<creation_case> cases{
      {"the file created", [](const watched_tree& w) { w.tree.write_file("a/b/c/new", ""); }, true},
      {"nothing", [](const watched_tree&) {}, false},
      {"another name created", [](const watched_tree& w) { w.tree.write_file("a/b/c/other", ""); }, false},
      {"the file and another created",
       [](const watched_tree& w) {
         w.tree.write_file("a/b/c/new", "");
         w.tree.write_file("a/b/c/other", "");
       },
       false},
      {"created, removed, created again",
       [](const watched_tree& w) {
         w.tree.write_file("a/b/c/new", "");
         ::unlink(w.p("a/b/c/new").c_str());
         w.tree.write_file("a/b/c/new", "");
       },
       false},
      {"created in another watched directory", [](const watched_tree& w) { w.tree.write_file("a/b/new", ""); },
       false},
  };
  for (const creation_case& c : cases) {
    SCOPED_TRACE(c.name);
    watched_tree w;
    fs::change_watch watch = armed(w);
    c.change(w);
    const bool something = watch.changed();
    EXPECT_EQ(watch.take_creation(w.p("a/b/c"), "new"), c.only_the_creation);
    // Taken, the creation is no change; anything else still is.
    EXPECT_EQ(watch.changed(), something && !c.only_the_creation);
  }
}

// The tree of a kept file: the program directory p, its www and the file,
// declared the way a save declares them, with the file open for appending;
// www-link names www another way.
struct kept_file_tree {
  temp_tree tree;
  fs_test::scoped_cwd inside{tree.root()};
  int fd = -1;
  kept_file_tree() {
    tree.make_dir("p");
    tree.make_dir("p/www");
    tree.write_file("p/www/sibling", "");
    tree.make_link("p/www", "www-link");
  }
  ~kept_file_tree() {
    if (fd >= 0) ::close(fd);
  }
  kept_file_tree(const kept_file_tree&) = delete;
  kept_file_tree& operator=(const kept_file_tree&) = delete;
  // Declares, opens (creating the file) and watches it; `more` declares
  // something else before the open.
  fs::change_watch arm(const std::function<void(fs::change_watch&)>& more = nullptr) {
    fs::change_watch watch = fs::change_watch::open();
    watch.clear();
    watch.watch_lookup("p");
    watch.watch_directory("p");
    watch.watch_directory("p/www");
    if (more) more(watch);
    fd = ::open("p/www/urls.txt", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    watch.watch_regular_file("p/www/urls.txt");
    (void)watch.take_creation("p/www", "urls.txt");
    return watch;
  }
};

TEST(ChangeWatch, AWatchedFileReportsItsOwnAttributesAndItsDirectoryNoLongerItsEntriesAttributes) {
  struct file_case {
    const char* name;
    std::function<void(kept_file_tree&)> change;
    bool is_change;
  };
  const std::vector<file_case> cases{
      {"append to the file", [](kept_file_tree& k) { ASSERT_EQ(::write(k.fd, "x\r\n", 3), 3); }, false},
      {"chmod another entry of www", [](kept_file_tree&) { ::chmod("p/www/sibling", 0600); }, false},
      {"write another entry of www", [](kept_file_tree& k) { k.tree.write_file("p/www/sibling", "more"); }, false},
      {"chmod the file", [](kept_file_tree&) { ::chmod("p/www/urls.txt", 0444); }, true},
      {"chown the file", [](kept_file_tree&) { ASSERT_EQ(::chown("p/www/urls.txt", 1, 1), 0); }, true},
      {"chmod www", [](kept_file_tree&) { ::chmod("p/www", 0700); }, true},
      {"chown www", [](kept_file_tree&) { ASSERT_EQ(::chown("p/www", 1, 1), 0); }, true},
      {"rename the file away", [](kept_file_tree&) { ::rename("p/www/urls.txt", "p/old.txt"); }, true},
      {"new entry in www", [](kept_file_tree& k) { k.tree.write_file("p/www/new", ""); }, true},
  };
  for (const file_case& c : cases) {
    SCOPED_TRACE(c.name);
    kept_file_tree k;
    fs::change_watch watch = k.arm();
    ASSERT_TRUE(watch.vouches());
    ASSERT_GE(k.fd, 0);
    EXPECT_FALSE(watch.changed());
    c.change(k);
    EXPECT_EQ(watch.changed(), c.is_change);
  }
}

TEST(ChangeWatch, TheDirectoryKeepsItsEntriesAttributesWhenSomethingElseNeedsThem) {
  struct keep_case {
    const char* name;
    std::function<void(fs::change_watch&)> declare;
  };
  const std::vector<keep_case> cases{
      {"a lookup looks into www", [](fs::change_watch& w) { w.watch_lookup("p/www/sibling/x"); }},
      {"www declared again through a link",
       [](fs::change_watch& w) { w.watch_directory("www-link/."); }},
      {"www declared again by a lookup after the open", nullptr},
  };
  for (const keep_case& c : cases) {
    SCOPED_TRACE(c.name);
    kept_file_tree k;
    fs::change_watch watch = k.arm(c.declare);
    if (!c.declare) watch.watch_lookup("p/www/sibling");
    ASSERT_TRUE(watch.vouches());
    EXPECT_FALSE(watch.changed());
    ::chmod("p/www/sibling", 0600);
    EXPECT_TRUE(watch.changed());
  }
  // Without its parent watched, www's own attribute changes need its own
  // watch of them.
  kept_file_tree k;
  fs::change_watch watch = fs::change_watch::open();
  watch.clear();
  watch.watch_directory("p/www");
  k.fd = ::open("p/www/urls.txt", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  watch.watch_regular_file("p/www/urls.txt");
  (void)watch.take_creation("p/www", "urls.txt");
  ASSERT_TRUE(watch.vouches());
  EXPECT_FALSE(watch.changed());
  ::chmod("p/www", 0700);
  EXPECT_TRUE(watch.changed());
}

TEST(ChangeWatch, WatchesTheDirectoriesTheWalkLooksInto) {
  watched_tree w;
  fs::change_watch watch = fs::change_watch::open();
  watch.clear();
  // ".", a, a/b, a/b/c.
  watch.watch_lookup(w.p("a/b/c/file"));
  const std::size_t plain = watch.watched();
  EXPECT_EQ(plain, 4u);
  // Through the link: a (watched already), then the link's target, t.
  watch.watch_lookup(w.p("a/link/d"));
  EXPECT_EQ(watch.watched(), plain + 1);
  // A missing element: the walk stops at it, with its directory watched.
  watch.watch_lookup(w.p("other/missing/deeper"));
  EXPECT_EQ(watch.watched(), plain + 2);
  EXPECT_TRUE(watch.vouches());
  EXPECT_FALSE(watch.changed());
  ::mkdir(w.p("other/missing").c_str(), 0755);
  EXPECT_TRUE(watch.changed());
}

TEST(ChangeWatch, RelativeLookupsWatchTheWorkingDirectory) {
  watched_tree w;
  fs_test::scoped_cwd here(w.p("a/b"));
  fs::change_watch watch = fs::change_watch::open();
  watch.clear();
  watch.watch_lookup("c/file");
  watch.watch_lookup("../link/d");
  ASSERT_TRUE(watch.vouches());
  EXPECT_FALSE(watch.changed());
  w.tree.write_file("a/b/new", "");
  EXPECT_TRUE(watch.changed());

  watch.clear();
  watch.watch_lookup("../link/d");
  EXPECT_FALSE(watch.changed());
  w.tree.write_file("t/new", "");
  EXPECT_TRUE(watch.changed());
}

TEST(ChangeWatch, RefusesToVouchForLinksAndOtherKinds) {
  watched_tree w;
  w.tree.make_link("b/c/file", "a/file-link");
  w.tree.make_link("b", "a/dir-link");
  struct refusal {
    const char* name;
    std::function<void(fs::change_watch&)> declare;
  };
  const std::vector<refusal> refusals{
      {"file is a link", [&](fs::change_watch& c) { c.watch_regular_file(w.p("a/file-link")); }},
      {"file is a directory", [&](fs::change_watch& c) { c.watch_regular_file(w.p("a/b")); }},
      {"file is missing", [&](fs::change_watch& c) { c.watch_regular_file(w.p("a/none")); }},
      {"directory is a link", [&](fs::change_watch& c) { c.watch_directory(w.p("a/dir-link")); }},
      {"directory is a file", [&](fs::change_watch& c) { c.watch_directory(w.p("a/b/c/file")); }},
      {"directory is missing", [&](fs::change_watch& c) { c.watch_directory(w.p("a/none")); }},
      {"directory on /proc", [&](fs::change_watch& c) { c.watch_directory("/proc/self"); }},
  };
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    fs::change_watch watch = fs::change_watch::open();
    watch.clear();
    ASSERT_TRUE(watch.vouches());
    r.declare(watch);
    EXPECT_FALSE(watch.vouches());
    EXPECT_TRUE(watch.changed());
    watch.clear();
    EXPECT_TRUE(watch.vouches());
  }
  // The watch that was never opened vouches for nothing.
  fs::change_watch none;
  none.clear();
  EXPECT_FALSE(none.vouches());
  EXPECT_TRUE(none.changed());
}

TEST(ChangeWatch, FileSystemTypes) {
  EXPECT_TRUE(fs::is_vouched_file_system(0xEF53));      // ext4
  EXPECT_TRUE(fs::is_vouched_file_system(0x01021994));  // tmpfs
  EXPECT_TRUE(fs::is_vouched_file_system(0x58465342));  // XFS
  EXPECT_FALSE(fs::is_vouched_file_system(0x6969));      // NFS
  EXPECT_FALSE(fs::is_vouched_file_system(0xFF534D42));  // CIFS
  EXPECT_FALSE(fs::is_vouched_file_system(0x65735546));  // FUSE
  EXPECT_FALSE(fs::is_vouched_file_system(0x01021997));  // 9p
  EXPECT_FALSE(fs::is_vouched_file_system(0x794c7630));  // overlay
  EXPECT_FALSE(fs::is_vouched_file_system(0x9fa0));      // proc
  EXPECT_FALSE(fs::is_vouched_file_system(0));
}

// Runs `body` in a child with a private mount namespace (the test runs as
// root); the child's exit status is the number of failed expectations.
int in_private_mounts(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST(ChangeWatch, MountsAndUnmountsAreChanges) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  watched_tree w;
  const int failures = in_private_mounts([&] {
    int failed = 0;
    fs::change_watch watch = fs::change_watch::open();
    watch.clear();
    watch.watch_lookup(w.p("a/b/c/file"));
    failed += watch.changed() ? 1 : 0;
    // A mount over a watched directory changes no entry of any directory.
    if (::mount("none", w.p("a/b").c_str(), "tmpfs", 0, nullptr) != 0) return 50;
    failed += watch.changed() ? 0 : 1;
    failed += watch.changed() ? 0 : 1;  // still, until cleared
    watch.clear();
    watch.watch_lookup(w.p("a/b/c/file"));
    failed += watch.changed() ? 1 : 0;
    if (::umount(w.p("a/b").c_str()) != 0) return 51;
    failed += watch.changed() ? 0 : 1;
    // A mount elsewhere counts too: the table gives no place.
    watch.clear();
    failed += watch.changed() ? 1 : 0;
    if (::mount("none", w.p("other").c_str(), "tmpfs", 0, nullptr) != 0) return 52;
    failed += watch.changed() ? 0 : 1;
    // Directories on the new tmpfs can be vouched for.
    watch.clear();
    watch.watch_directory(w.p("other"));
    failed += watch.vouches() ? 0 : 1;
    return failed;
  });
  EXPECT_EQ(failures, 0);
}

TEST(ChangeWatch, AMountPointKeepsItsOwnAttributeChanges) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  // The root of a mount has no parent entry to report its attribute changes.
  kept_file_tree k;
  const int failures = in_private_mounts([&] {
    if (::mount("none", "p/www", "tmpfs", 0, nullptr) != 0) return 50;
    fs::change_watch watch = k.arm();
    int failed = watch.vouches() && !watch.changed() ? 0 : 1;
    ::chmod("p/www", 0700);
    failed += watch.changed() ? 0 : 1;
    return failed;
  });
  EXPECT_EQ(failures, 0);
}

TEST(ChangeWatch, UnreadableDirectoryCannotBeWatched) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch to another user";
  watched_tree w;
  ::chmod(w.tree.root().c_str(), 0755);
  ::chmod(w.p("a").c_str(), 0711);  // searchable, not readable
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(100);
    fs::change_watch watch = fs::change_watch::open();
    watch.clear();
    watch.watch_lookup(w.p("a/b/c/file"));
    _exit(watch.vouches() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
