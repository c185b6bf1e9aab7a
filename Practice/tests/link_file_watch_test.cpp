// The kept link file against the save that works everything out anew: each
// case changes the file system between two saves, and both builds of the
// save driver must print the same lines, end the same way and leave the
// same files behind. Every run gets a private mount namespace with a fresh
// tmpfs at one fixed path, so that the paths in the messages agree.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fs/errno_text.h"

// The scenario table names only the fields a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

namespace stdfs = std::filesystem;

constexpr uid_t k_unprivileged = 65534;
// Each exchange with the driver is a save or two: a second is plenty.
constexpr int k_reply_timeout_ms = 10'000;

/// One run of a driver in a prepared tree, seen from the test's side.
class session {
 public:
  explicit session(std::string root) : root_(std::move(root)) {}

  [[nodiscard]] std::string p(std::string_view relative) const { return root_ + "/" + std::string(relative); }

  /// Saves `link` and records what the save printed.
  void save(const std::string& link) { command("s " + link); ++saves_; }
  /// Ends the current `a` element.
  void end() { command("e"); }
  /// Records a failed change (with its reason) so that both runs must fail
  /// alike.
  void check(bool ok, const char* what) {
    if (!ok) transcript_ += std::string("change failed: ") + what + ": " + fs::errno_text(errno) + "\n";
  }

  void write_file(std::string_view relative, std::string_view content) {
    const int fd = ::open(p(relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    check(fd >= 0, "open");
    if (fd >= 0) {
      check(::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()), "write");
      ::close(fd);
    }
  }
  /// Points the link `relative` at `target`, replacing it in one rename.
  void retarget(std::string_view target, std::string_view relative) {
    const std::string fresh = p(relative) + ".new";
    check(::symlink(std::string(target).c_str(), fresh.c_str()) == 0, "symlink");
    check(::rename(fresh.c_str(), p(relative).c_str()) == 0, "rename");
  }

  /// How many of the driver's descriptors name `path`.
  [[nodiscard]] int descriptors_on(const std::string& path) const;

  void start(const std::string& exe, const std::vector<std::string>& env, bool unprivileged, int max_open_files);
  void finish();

  std::string transcript_;
  int saves_ = 0;
  int anew_ = -1;

 private:
  void command(const std::string& line);

  std::string root_;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string pending_;
};

void session::start(const std::string& exe, const std::vector<std::string>& env, bool unprivileged,
                    int max_open_files) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) _exit(90);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (::chdir(root_.c_str()) != 0) _exit(91);
    if (unprivileged && (::setgid(k_unprivileged) != 0 || ::setuid(k_unprivileged) != 0)) _exit(92);
    if (max_open_files > 0) {
      const rlimit limit{static_cast<rlim_t>(max_open_files), static_cast<rlim_t>(max_open_files)};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(94);
    }
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>("crawler"), nullptr};
    ::execve(exe.c_str(), argv, envp.data());
    _exit(93);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
}

int session::descriptors_on(const std::string& path) const {
  int n = 0;
  std::error_code ec;
  for (const auto& fd : stdfs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec))
    if (stdfs::read_symlink(fd.path(), ec).string() == path) ++n;
  return n;
}

void session::command(const std::string& line) {
  const std::string bytes = line + "\n";
  if (::write(in_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    transcript_ += "driver gone\n";
    return;
  }
  // Everything up to the acknowledgement belongs to this command.
  while (true) {
    const std::size_t ack = pending_.find(".\n");
    if (ack != std::string::npos && (ack == 0 || pending_[ack - 1] == '\n')) {
      transcript_ += "> " + line.substr(0, 80) + "\n" + pending_.substr(0, ack);
      pending_.erase(0, ack + 2);
      return;
    }
    pollfd pfd{out_, POLLIN, 0};
    if (::poll(&pfd, 1, k_reply_timeout_ms) <= 0) {
      transcript_ += "no reply\n";
      return;
    }
    char chunk[4096];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n <= 0) {
      transcript_ += "> " + line.substr(0, 80) + "\n" + pending_ + "(driver ended)\n";
      pending_.clear();
      return;
    }
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
}

void session::finish() {
  ::close(in_);
  std::string err;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(out_, chunk, sizeof chunk)) > 0) pending_.append(chunk, static_cast<std::size_t>(n));
  while ((n = ::read(err_, chunk, sizeof chunk)) > 0) err.append(chunk, static_cast<std::size_t>(n));
  int status = 0;
  ::waitpid(pid_, &status, 0);
  transcript_ += pending_;
  transcript_ += "exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "\n";
  // Log lines carry a time stamp; "anew N" differs by design.
  for (std::size_t at = 0; at < err.size();) {
    std::size_t eol = err.find('\n', at);
    if (eol == std::string::npos) eol = err.size();
    const std::string l = err.substr(at, eol - at);
    if (l.starts_with("anew ")) {
      anew_ = std::stoi(l.substr(5));
    } else {
      transcript_ += "log: " + (l.size() > 20 ? l.substr(20) : l) + "\n";
    }
    at = eol + 1;
  }
}

/// Every entry below `root`, with its kind, mode and content (the copied
/// driver, which differs between the builds, by name only; large files by
/// size).
std::string snapshot(const std::string& root) {
  std::vector<std::string> entries;
  std::error_code ec;
  for (auto it = stdfs::recursive_directory_iterator(root, stdfs::directory_options::skip_permission_denied, ec);
       it != stdfs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string path = it->path().string();
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) continue;
    std::string e = path.substr(root.size()) + " " + std::to_string(st.st_mode & 07777) + " ";
    if (S_ISLNK(st.st_mode)) {
      e += "-> " + stdfs::read_symlink(path, ec).string();
    } else if (S_ISDIR(st.st_mode)) {
      e += "dir";
    } else if (S_ISREG(st.st_mode)) {
      if (it->path().filename() == "crawler") {
        e += "driver";
      } else if (st.st_size > 65536) {
        e += "size " + std::to_string(st.st_size);
      } else {
        std::string content(static_cast<std::size_t>(st.st_size), '\0');
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
          content.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(fd, content.data(), content.size()))));
          ::close(fd);
        }
        e += "[" + content + "]";
      }
    }
    entries.push_back(e);
  }
  std::sort(entries.begin(), entries.end());
  std::string all;
  for (const std::string& e : entries) all += e + "\n";
  return all;
}

enum class kept_expectation {
  fewer,  // the kept build must work out fewer saves anew than it makes
  all,    // it must keep to the literal path: every save anew
  few,    // at most three saves anew: the first, and the second links of the
          // two elements that have two
};

struct scenario {
  const char* name;
  std::function<void(session&)> setup;  // before the driver starts; as root
  std::function<void(session&)> run;    // saves and changes
  std::vector<const char*> expect_in_transcript;
  bool unprivileged = false;
  kept_expectation kept = kept_expectation::fewer;
  std::string start = "bin/crawler";
  // Replaces TEMP=<root>/tmp when not empty; "@" in a value stands for the
  // tree's root.
  std::vector<std::string> env;
  int max_open_files = 0;  // RLIMIT_NOFILE of the driver when > 0
};

struct outcome {
  std::string transcript;
  int saves = 0;
  int anew = -1;
};

// Where each run's tree lies: on a fresh tmpfs over /mnt in a mount
// namespace of the run's own, so that the paths in the messages agree
// between runs, and so that no other test's files appear in a directory
// that the lookups look into (a busy /tmp would make the kept build work
// saves out anew more often than the changes of the case ask for).
constexpr const char* k_mount_point = "/mnt";
const std::string k_root = std::string(k_mount_point) + "/link-file-watch";

// Runs `sc` with `driver` in a child that owns a mount namespace with a
// fresh tree at `k_root`; returns what it saw.
outcome run_variant(const scenario& sc, const std::string& driver) {
  const std::string& root = k_root;
  int result[2];
  if (::pipe2(result, O_CLOEXEC) != 0) return {"pipe failed", 0, -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(result[0]);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(80);
    if (::mount("tree", k_mount_point, "tmpfs", 0, "size=16m,mode=0755") != 0) _exit(81);
    if (::mkdir(root.c_str(), 0755) != 0) _exit(82);
    session s(root);
    for (const char* d : {"bin", "bin/www", "tmp"}) ::mkdir(s.p(d).c_str(), 0755);
    if (sc.setup) sc.setup(s);
    const std::string exe = s.p(sc.start);
    stdfs::create_directories(stdfs::path(exe).parent_path());
    stdfs::copy_file(driver, exe, stdfs::copy_options::overwrite_existing);
    ::chmod(exe.c_str(), 0755);
    if (sc.unprivileged) {
      for (const auto& e : stdfs::recursive_directory_iterator(root))
        (void)!::lchown(e.path().c_str(), k_unprivileged, k_unprivileged);
    }
    std::vector<std::string> env;
    for (std::string e : sc.env) {
      if (const std::size_t at = e.find('@'); at != std::string::npos) e.replace(at, 1, root);
      env.push_back(e);
    }
    if (env.empty()) env.push_back("TEMP=" + s.p("tmp"));
    env.push_back("PATH=/usr/bin:/bin");
    s.start(exe, env, sc.unprivileged, sc.max_open_files);
    sc.run(s);
    s.finish();
    std::string all = std::to_string(s.saves_) + " " + std::to_string(s.anew_) + "\n" + s.transcript_ +
                      "--- files\n" + snapshot(root);
    std::size_t done = 0;
    while (done < all.size()) {
      const ssize_t n = ::write(result[1], all.data() + done, all.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  ::close(result[1]);
  std::string all;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(result[0], chunk, sizeof chunk)) > 0) all.append(chunk, static_cast<std::size_t>(n));
  ::close(result[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  outcome o;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    o.transcript = "runner failed with status " + std::to_string(status);
    return o;
  }
  const std::size_t eol = all.find('\n');
  o.saves = std::stoi(all.substr(0, all.find(' ')));
  o.anew = std::stoi(all.substr(all.find(' ') + 1, eol));
  o.transcript = all.substr(eol + 1);
  return o;
}

// A directory below /tmp (ext4 on the build machines), for cases that need
// a disk file system rather than the tmpfs of the tree; made by
// `run_scenarios`.
std::string g_scratch_on_disk;

void run_scenarios(const std::vector<scenario>& scenarios) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: private mount namespaces and another user";
  if (!stdfs::is_directory(k_mount_point)) GTEST_SKIP() << "no " << k_mount_point << " to mount the trees over";
  char scratch[] = "/tmp/link-file-watch-disk-XXXXXX";
  ASSERT_NE(::mkdtemp(scratch), nullptr);
  g_scratch_on_disk = scratch;
  for (const scenario& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    const outcome literal = run_variant(sc, SAVE_DRIVER_LITERAL);
    const outcome kept = run_variant(sc, SAVE_DRIVER_KEPT);
    EXPECT_EQ(kept.transcript, literal.transcript);
    for (const char* needle : sc.expect_in_transcript)
      EXPECT_NE(literal.transcript.find(needle), std::string::npos) << "missing: " << needle << "\n" << literal.transcript;
    EXPECT_GT(literal.saves, 0);
    EXPECT_EQ(literal.anew, literal.saves);
    switch (sc.kept) {
      case kept_expectation::fewer:
        EXPECT_LT(kept.anew, kept.saves) << "the kept file was never kept";
        break;
      case kept_expectation::few:
        EXPECT_LE(kept.anew, 3);
        break;
      case kept_expectation::all:
        EXPECT_EQ(kept.anew, kept.saves);
        break;
    }
  }
  std::error_code ignored;
  stdfs::remove_all(g_scratch_on_disk, ignored);
}

// Saves a few links before and after a change, ending elements between.
void saves(session& s, const char* tag, int n = 3) {
  for (int i = 0; i < n; ++i) {
    s.save(std::string("https://example.test/") + tag + "/" + std::to_string(i));
    s.end();
  }
}

// www made unsearchable between saves, then searchable again.
void www_closed_then_opened(session& s) {
  saves(s, "before", 5);
  s.check(::chmod(s.p("bin/www").c_str(), 0) == 0, "chmod");
  saves(s, "closed");
  s.check(::chmod(s.p("bin/www").c_str(), 0755) == 0, "chmod");
  saves(s, "open", 5);
}

TEST(SaveLinkFileWatch, ChangesBetweenSavesShowAsTheyWouldWhenWorkedOutAnew) {
  const std::vector<scenario> scenarios{
      {"nothing changes; long records and two links in one element", nullptr,
       [](session& s) {
         saves(s, "a", 10);
         s.save(std::string(4094, 'x'));
         s.save(std::string(4095, 'y'));
         s.end();
         s.save("first of two");
         s.save("second of two");
         s.end();
         saves(s, "b", 10);
       },
       {},
       false,
       kept_expectation::few},
      {"www renamed away and back", nullptr,
       [](session& s) {
         saves(s, "before", 5);
         s.check(::rename(s.p("bin/www").c_str(), s.p("bin/away").c_str()) == 0, "rename");
         saves(s, "away");
         s.check(::rename(s.p("bin/away").c_str(), s.p("bin/www").c_str()) == 0, "rename");
         saves(s, "back", 5);
       },
       {"no such file or directory"}},
      {"urls.txt replaced", nullptr,
       [](session& s) {
         saves(s, "before", 5);
         s.write_file("bin/fresh", "fresh\r\n");
         s.check(::rename(s.p("bin/fresh").c_str(), s.p("bin/www/urls.txt").c_str()) == 0, "rename");
         saves(s, "after", 5);
       },
       {}},
      {"urls.txt removed", nullptr,
       [](session& s) {
         saves(s, "before", 5);
         s.check(::unlink(s.p("bin/www/urls.txt").c_str()) == 0, "unlink");
         saves(s, "after", 5);
       },
       {}},
      {"urls.txt made a directory", nullptr,
       [](session& s) {
         saves(s, "before", 5);
         s.check(::unlink(s.p("bin/www/urls.txt").c_str()) == 0, "unlink");
         s.check(::mkdir(s.p("bin/www/urls.txt").c_str(), 0755) == 0, "mkdir");
         saves(s, "directory");
         s.check(::rmdir(s.p("bin/www/urls.txt").c_str()) == 0, "rmdir");
         saves(s, "after", 5);
       },
       {"is a directory"}},
      {"www made unsearchable for an unprivileged run", nullptr,
       www_closed_then_opened,
       {"permission denied"},
       true},
      {"urls.txt made read-only for an unprivileged run", nullptr,
       [](session& s) {
         saves(s, "before", 5);
         s.check(::chmod(s.p("bin/www/urls.txt").c_str(), 0444) == 0, "chmod");
         saves(s, "read-only");
         s.check(::chmod(s.p("bin/www/urls.txt").c_str(), 0644) == 0, "chmod");
         saves(s, "writable", 5);
       },
       {"permission denied"},
       true},
      {"urls.txt made read-only for root, who may still write", nullptr,
       [](session& s) {
         saves(s, "before", 5);
         s.check(::chmod(s.p("bin/www/urls.txt").c_str(), 0444) == 0, "chmod");
         saves(s, "read-only", 5);
       },
       {}},
      {"urls.txt given to another owner for an unprivileged run", nullptr,
       [](session& s) {
         saves(s, "before", 5);
         s.check(::chown(s.p("bin/www/urls.txt").c_str(), 0, 0) == 0, "chown");
         saves(s, "root's");
         s.check(::chown(s.p("bin/www/urls.txt").c_str(), k_unprivileged, k_unprivileged) == 0, "chown");
         saves(s, "own again", 5);
       },
       {"permission denied", "https://example.test/own again/4"},
       true},
      // A mount's root has no entry in the directory above to report it.
      {"www a mount point made unsearchable for an unprivileged run",
       [](session& s) {
         s.check(::mount("www", s.p("bin/www").c_str(), "tmpfs", 0, "size=1m,mode=0755") == 0, "mount");
       },
       www_closed_then_opened,
       {"permission denied"},
       true},
      {"link in the executable's path retargeted",
       [](session& s) {
         for (const char* d : {"r1", "r1/bin", "r1/bin/www", "r2", "r2/bin", "r2/bin/www"})
           ::mkdir(s.p(d).c_str(), 0755);
         s.check(::symlink("r1", s.p("via").c_str()) == 0, "symlink");
       },
       [](session& s) {
         saves(s, "r1", 5);
         s.retarget("r2", "via");
         saves(s, "r2", 5);
         s.retarget("r1", "via");
         saves(s, "r1-again", 5);
       },
       {},
       false,
       kept_expectation::fewer,
       "via/bin/crawler"},
      {"link in TEMP's path retargeted into the executable directory's text",
       [](session& s) {
         ::mkdir(s.p("t1").c_str(), 0755);
         s.check(::symlink("t1", s.p("tlink").c_str()) == 0, "symlink");
       },
       [](session& s) {
         saves(s, "t1", 5);
         s.retarget("bin", "tlink");  // its text now occurs in the executable directory's
         saves(s, "source-dir");
         s.retarget("t1", "tlink");
         saves(s, "t1-again", 5);
       },
       {"/Practice/www/urls.txt", "https://example.test/t1-again/4"},
       false,
       kept_expectation::fewer,
       "bin/crawler",
       {"TEMP=@/tlink"}},
      {"relative TEMP removed from the working directory",
       [](session& s) { ::mkdir(s.p("t-dir").c_str(), 0755); },
       [](session& s) {
         saves(s, "before", 5);
         s.check(::rename(s.p("t-dir").c_str(), s.p("t-away").c_str()) == 0, "rename");
         saves(s, "no-temp");  // the empty text occurs in every text
         s.check(::rename(s.p("t-away").c_str(), s.p("t-dir").c_str()) == 0, "rename");
         saves(s, "after", 5);
       },
       {"/Practice/www/urls.txt", "https://example.test/after/4"},
       false,
       kept_expectation::fewer,
       "bin/crawler",
       {"TEMP=t-dir"}},
      {"executable's directory moved", nullptr,
       [](session& s) {
         saves(s, "before", 5);
         s.check(::rename(s.p("bin").c_str(), s.p("moved").c_str()) == 0, "rename");
         saves(s, "moved");
         s.check(::rename(s.p("moved").c_str(), s.p("bin").c_str()) == 0, "rename");
         saves(s, "back", 5);
       },
       {"open /www/urls.txt: no such file or directory"}},
      {"another directory bind-mounted over www and detached",
       [](session& s) { ::mkdir(s.p("other").c_str(), 0755); },
       [](session& s) {
         saves(s, "before", 5);
         s.check(::mount(s.p("other").c_str(), s.p("bin/www").c_str(), nullptr, MS_BIND, nullptr) == 0, "mount");
         saves(s, "mounted", 5);
         // Detached: the kept file keeps the mount busy (see below).
         s.check(::umount2(s.p("bin/www").c_str(), MNT_DETACH) == 0, "umount");
         saves(s, "unmounted", 5);
       },
       {"other/urls.txt 420 [https://example.test/mounted/0"}},
      {"www made read-only by a mount over it",
       nullptr,
       [](session& s) {
         saves(s, "before", 5);
         // A fresh bind of www onto itself has no writers, so it can be made
         // read-only while the old mount holds an open file.
         s.check(::mount(s.p("bin/www").c_str(), s.p("bin/www").c_str(), nullptr, MS_BIND, nullptr) == 0, "bind");
         s.check(::mount(nullptr, s.p("bin/www").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0,
                 "remount");
         saves(s, "read-only");
         s.check(::umount2(s.p("bin/www").c_str(), MNT_DETACH) == 0, "umount");
         saves(s, "writable", 5);
       },
       {"read-only file system"}},
      {"disk filled and freed",
       [](session& s) {
         s.check(::mount("small", s.p("bin/www").c_str(), "tmpfs", 0, "size=64k") == 0, "mount");
       },
       [](session& s) {
         saves(s, "before", 5);
         const int fd = ::open(s.p("bin/www/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
         const std::string block(4096, 'f');
         for (int i = 0; i < 64 && ::write(fd, block.data(), block.size()) > 0; ++i) {
         }
         ::close(fd);
         s.save(std::string(5000, 'L'));
         s.end();
         saves(s, "full");
         s.check(::unlink(s.p("bin/www/filler").c_str()) == 0, "unlink");
         saves(s, "freed", 5);
       },
       {"no space left on device"}},
      // No notification for that; on ext4 the write to the kept file fails,
      // and the save is done anew. (tmpfs accepts writes to an immutable
      // file through a descriptor opened before: not tested, not covered.)
      {"urls.txt made immutable on ext4 (no notification for that)",
       [](session& s) {
         const std::string disk = g_scratch_on_disk + "/www";
         stdfs::remove_all(disk);
         ::mkdir(disk.c_str(), 0755);
         s.check(::mount(disk.c_str(), s.p("bin/www").c_str(), nullptr, MS_BIND, nullptr) == 0, "bind");
       },
       [](session& s) {
         saves(s, "before", 5);
         const int fd = ::open(s.p("bin/www/urls.txt").c_str(), O_RDONLY | O_CLOEXEC);
         int flags = FS_IMMUTABLE_FL;
         s.check(fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0, "set immutable");
         saves(s, "immutable");
         flags = 0;
         s.check(fd >= 0 && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0, "clear immutable");
         if (fd >= 0) ::close(fd);
         saves(s, "after", 5);
       },
       {"operation not permitted", "https://example.test/after/4"}},
  };
  run_scenarios(scenarios);
}

TEST(SaveLinkFileWatch, KeepsToTheLiteralPathWhereItCannotVouch) {
  const std::vector<scenario> scenarios{
      {"urls.txt a symbolic link",
       [](session& s) {
         ::mkdir(s.p("elsewhere").c_str(), 0755);
         s.check(::symlink("../../elsewhere/file", s.p("bin/www/urls.txt").c_str()) == 0, "symlink");
       },
       [](session& s) { saves(s, "through-link", 6); },
       {},
       false,
       kept_expectation::all},
      {"www a symbolic link",
       [](session& s) {
         ::rmdir(s.p("bin/www").c_str());
         ::mkdir(s.p("real-www").c_str(), 0755);
         s.check(::symlink("../real-www", s.p("bin/www").c_str()) == 0, "symlink");
       },
       [](session& s) {
         saves(s, "through-link", 3);
         s.retarget("../bin", "bin/www");  // now www/urls.txt names bin/urls.txt
         saves(s, "retargeted", 3);
       },
       {},
       false,
       kept_expectation::all},
      {"urls.txt a FIFO", [](session& s) { s.check(::mkfifo(s.p("bin/www/urls.txt").c_str(), 0644) == 0, "mkfifo"); },
       [](session& s) {
         // Opening a FIFO for writing waits for a reader; a reader that
         // keeps it open is made here.
         const int fd = ::open(s.p("bin/www/urls.txt").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         saves(s, "fifo", 3);
         std::string got(4096, '\0');
         const ssize_t n = ::read(fd, got.data(), got.size());
         s.transcript_ += "read from the FIFO: " + got.substr(0, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
         ::close(fd);
       },
       {"fifo/2"},
       false,
       kept_expectation::all},
  };
  run_scenarios(scenarios);
}

}  // namespace

namespace {

// One element with `hrefs` links: each holds a handle until the element ends.
void element_with(session& s, int hrefs) {
  for (int i = 0; i < hrefs; ++i) s.save("https://example.test/one-element/" + std::to_string(i));
  s.end();
}

// Saves worked out anew hold one descriptor per link of the current element
// and none between elements; the kept file holds three for the whole run.
// Where that could change which open runs out of descriptors, the outcome
// must still be the same.
TEST(SaveLinkFileWatch, DescriptorLimitsGiveTheSameFailedOpens) {
  const std::vector<scenario> scenarios{
      {"a limit too low to keep anything", nullptr,
       [](session& s) {
         saves(s, "before", 3);
         element_with(s, 70);
         saves(s, "after", 3);
       },
       {"too many open files", "https://example.test/after/2"},
       false,
       kept_expectation::all,
       "bin/crawler",
       {},
       64},
      {"an element with more links than free descriptors", nullptr,
       [](session& s) {
         saves(s, "before", 10);
         element_with(s, 310);
         saves(s, "after", 10);
       },
       {"too many open files", "https://example.test/after/9"},
       false,
       kept_expectation::fewer,
       "bin/crawler",
       {},
       300},
      // Not kept (a link), but the watch is open all the same.
      {"an element with more links than free descriptors, urls.txt a link",
       [](session& s) {
         s.write_file("target", "");
         s.check(::symlink("../../target", s.p("bin/www/urls.txt").c_str()) == 0, "symlink");
       },
       [](session& s) {
         saves(s, "before", 3);
         element_with(s, 310);
         saves(s, "after", 3);
       },
       {"too many open files", "https://example.test/after/2"},
       false,
       kept_expectation::all,
       "bin/crawler",
       {},
       300},
  };
  run_scenarios(scenarios);
}

}  // namespace

namespace {

// What the kept file changes that a user can see: between two elements the
// link file is open, where saves worked out anew held it only until the
// element ended.
TEST(SaveLinkFileWatch, TheKeptFileStaysOpenBetweenElements) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: private mount namespaces";
  const scenario sc{"between elements", nullptr, [](session& s) {
                      s.save("https://example.test/1");
                      s.save("https://example.test/2");  // a second handle for this element
                      s.transcript_ += "within: " + std::to_string(s.descriptors_on(s.p("bin/www/urls.txt"))) + "\n";
                      s.end();
                      s.transcript_ += "after: " + std::to_string(s.descriptors_on(s.p("bin/www/urls.txt"))) + "\n";
                    }};
  const outcome literal = run_variant(sc, SAVE_DRIVER_LITERAL);
  const outcome kept = run_variant(sc, SAVE_DRIVER_KEPT);
  for (const char* seen : {"within: 2\n", "after: 0\n"})
    EXPECT_NE(literal.transcript.find(seen), std::string::npos) << seen << literal.transcript;
  for (const char* seen : {"within: 2\n", "after: 1\n"})
    EXPECT_NE(kept.transcript.find(seen), std::string::npos) << seen << kept.transcript;
}

// What the kept file changes that a user can see: it stays open between
// saves, so the mount holding it cannot be unmounted (nor made read-only)
// while the crawler runs, where between two `a` elements it could before.
// A detaching unmount works, and the next save lets go of the old mount.
TEST(SaveLinkFileWatch, TheKeptFileKeepsItsMountBusy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: private mount namespaces";
  const scenario sc{"plain unmount of a mount over www",
                    [](session& s) { ::mkdir(s.p("other").c_str(), 0755); },
                    [](session& s) {
                      s.check(::mount(s.p("other").c_str(), s.p("bin/www").c_str(), nullptr, MS_BIND, nullptr) == 0,
                              "mount");
                      saves(s, "mounted", 3);
                      s.check(::umount(s.p("bin/www").c_str()) == 0, "umount");
                      saves(s, "after", 3);
                    }};
  const outcome literal = run_variant(sc, SAVE_DRIVER_LITERAL);
  const outcome kept = run_variant(sc, SAVE_DRIVER_KEPT);
  const std::string busy = "change failed: umount: device or resource busy";
  EXPECT_EQ(literal.transcript.find(busy), std::string::npos) << literal.transcript;
  EXPECT_NE(kept.transcript.find(busy), std::string::npos) << kept.transcript;
  // Still in the mounted directory, so the links went where a save worked
  // out anew would have put them at that moment.
  EXPECT_NE(kept.transcript.find("/other/urls.txt 420 [https://example.test/mounted/0"), std::string::npos);
}

}  // namespace
