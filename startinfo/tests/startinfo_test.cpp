#include "startinfo/startinfo.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "child_process.h"

namespace {

using startinfo_test::child_outcome;
using startinfo_test::run_in_child;

const std::string k_probe = STARTINFO_PROBE_PATH;

// The user a root test drops to, so that permission checks apply.
constexpr uid_t k_nobody = 65534;

class temp_dir {
 public:
  temp_dir() {
    std::string pattern = "/tmp/startinfo_test.XXXXXX";
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    char resolved[PATH_MAX];
    EXPECT_NE(::realpath(pattern.c_str(), resolved), nullptr);
    path_ = resolved;
  }
  ~temp_dir() {
    ::chmod(path_.c_str(), 0700);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// The probe's "key=value" lines.
std::map<std::string, std::string> parse(const std::string& output) {
  std::map<std::string, std::string> fields;
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(at, end - at);
    const std::size_t eq = line.find('=', line.starts_with("env:") ? 4 : 0);
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    at = end + 1;
  }
  return fields;
}

struct probe_run {
  std::string cwd{};                  // where the probe starts
  std::string exec_path{};            // the path handed to execve
  std::vector<std::string> env{};     // its environment
  std::vector<std::string> args{};    // variable names it reports
  bool remove_cwd = false;            // remove `cwd` before the exec
  bool lock_cwd = false;              // make `cwd` unsearchable before the exec
};

int fail_in_child(const char* what) {
  std::perror(what);
  return 125;
}

// In a child: moves into `dir` and makes it unexaminable, removed, or
// neither. Returns 0 or the child's failure status.
int enter_directory(const std::string& dir, bool remove, bool lock) {
  if (::chdir(dir.c_str()) != 0) return fail_in_child("chdir");
  if (remove && ::rmdir(dir.c_str()) != 0) return fail_in_child("rmdir");
  if (lock) {
    if (::chmod(".", 0) != 0) return fail_in_child("chmod");
    if (::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(k_nobody) != 0 || ::setuid(k_nobody) != 0) {
        return fail_in_child("setuid");
      }
    }
  }
  return 0;
}

std::map<std::string, std::string> run_probe(const probe_run& run) {
  const child_outcome outcome = run_in_child([&run]() -> int {
    if (int failed = enter_directory(run.cwd, run.remove_cwd, run.lock_cwd); failed != 0) return failed;
    // argv[0] differs from the exec path on purpose: the start path must be
    // what execve was given, not what the program's arguments claim.
    std::vector<char*> argv{const_cast<char*>("argv0-differs")};
    for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : run.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    ::execve(run.exec_path.c_str(), argv.data(), envp.data());
    return fail_in_child("execve");
  });
  EXPECT_EQ(outcome.exit_status, 0) << run.exec_path << " from " << run.cwd;
  return parse(outcome.output);
}

std::string directory_of(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

TEST(StartPath, IsThePathHandedToExecve) {
  const temp_dir tree;
  ASSERT_EQ(::mkdir((tree / "bin").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((tree / "sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(k_probe.c_str(), (tree / "bin/probe_link").c_str()), 0);
  const std::string probe_dir = directory_of(k_probe);
  const std::string probe_name = name_of(k_probe);

  const struct {
    std::string cwd;
    std::string exec_path;
  } cases[] = {
      {tree.path(), k_probe},
      {probe_dir, "./" + probe_name},
      {probe_dir, probe_name},
      {tree / "sub", "../bin/probe_link"},
      {tree.path(), "bin/probe_link"},
      {"/", tree / "bin/probe_link"},
      {tree.path(), "./bin/../bin/probe_link"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> seen = run_probe({.cwd = c.cwd, .exec_path = c.exec_path});
    EXPECT_EQ(seen["start_path"], c.exec_path) << "from " << c.cwd;
    // Already captured when other files' static initialisers run.
    EXPECT_EQ(seen["early_start_path"], c.exec_path) << "from " << c.cwd;
    // Captured before the probe's own initialiser moved it to "/".
    EXPECT_EQ(seen["moved_early"], "1");
    EXPECT_EQ(seen["cwd"], c.cwd);
  }
}

TEST(StartWorkingDirectory, RemovedDirectoryGivesGetwdError) {
  temp_dir tree;
  ASSERT_EQ(::mkdir((tree / "gone").c_str(), 0755), 0);
  std::map<std::string, std::string> seen =
      run_probe({.cwd = tree / "gone", .exec_path = k_probe, .remove_cwd = true});
  EXPECT_EQ(seen.count("cwd"), 0u);
  EXPECT_EQ(seen["cwd_error"], "getwd: no such file or directory");
}

TEST(StartWorkingDirectory, UnexaminableDirectoryGivesStatError) {
  temp_dir tree;
  // The unprivileged child must still reach a copy of the probe.
  ASSERT_EQ(::chmod(tree.path().c_str(), 0755), 0);
  std::error_code copy_failure;
  ASSERT_TRUE(std::filesystem::copy_file(k_probe, tree / "probe", copy_failure)) << copy_failure.message();
  ASSERT_EQ(::chmod((tree / "probe").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((tree / "locked").c_str(), 0755), 0);
  std::map<std::string, std::string> seen =
      run_probe({.cwd = tree / "locked", .exec_path = tree / "probe", .lock_cwd = true});
  EXPECT_EQ(seen.count("cwd"), 0u);
  EXPECT_EQ(seen["cwd_error"], "stat .: permission denied");
}

// The capture function itself, run in a child whose directory has been
// removed or locked after it started.
TEST(CaptureWorkingDirectory, ErrorFormsAfterStart) {
  const struct {
    bool remove;
    bool lock;
    std::string want;
  } cases[] = {
      {true, false, "error:getwd: no such file or directory"},
      {false, true, "error:stat .: permission denied"},
  };
  for (const auto& c : cases) {
    temp_dir tree;
    ASSERT_EQ(::chmod(tree.path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((tree / "d").c_str(), 0755), 0);
    const child_outcome outcome = run_in_child([&]() -> int {
      if (int failed = enter_directory(tree / "d", c.remove, c.lock); failed != 0) return failed;
      const base::result<std::string> cwd = startinfo::detail::capture_working_directory();
      const std::string text = cwd.ok() ? "ok:" + *cwd : "error:" + cwd.error().message;
      return ::write(STDOUT_FILENO, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
    });
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.output, c.want);
  }
}

TEST(CaptureWorkingDirectory, ValuesOfThisProcess) {
  // This test program never changes its directory.
  char here[PATH_MAX];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  const base::result<std::string>& at_start = startinfo::start_working_directory();
  ASSERT_TRUE(at_start.ok()) << at_start.error().message;
  EXPECT_EQ(*at_start, here);

  // The start path names this very executable.
  char started[PATH_MAX];
  char running[PATH_MAX];
  ASSERT_FALSE(startinfo::start_path().empty());
  ASSERT_NE(::realpath(std::string(startinfo::start_path()).c_str(), started), nullptr);
  ASSERT_NE(::realpath("/proc/self/exe", running), nullptr);
  EXPECT_STREQ(started, running);
}

TEST(Getenv, ReadsTheEnvironmentAsReceived) {
  std::map<std::string, std::string> seen = run_probe({
      .cwd = "/",
      .exec_path = k_probe,
      .env = {"TEMP=/tmp/x", "TMP=", "DUP=first", "DUP=second", "EQ=a=b", "NOVALUE", "PROBE_EARLY=original"},
      .args = {"TEMP", "TMP", "DUP", "EQ", "NOVALUE", "UNSET", "PROBE_EARLY"},
  });
  EXPECT_EQ(seen["moved_early"], "1");
  // Changed by a static initialiser and again in main: neither shows.
  EXPECT_EQ(seen["env:PROBE_EARLY"], "original");
  EXPECT_EQ(seen["env:TEMP"], "/tmp/x");
  EXPECT_EQ(seen["env:TMP"], "");
  EXPECT_EQ(seen["env:DUP"], "first");
  EXPECT_EQ(seen["env:EQ"], "a=b");
  EXPECT_EQ(seen["env:NOVALUE"], "");
  EXPECT_EQ(seen["env:UNSET"], "");
}

TEST(FindVariable, MatchesWholeNamesOnly) {
  // "AB" comes before "A", so a prefix match would find the wrong entry.
  const char* const envp[] = {"AB=2", "A=1", "EMPTY=", "DUP=first", "DUP=second", "NOEQ", "=odd", "X==y", nullptr};
  const std::vector<std::string> env = startinfo::detail::capture_environment(envp);
  ASSERT_EQ(env.size(), 8u);
  const struct {
    const char* name;
    const char* want;
  } cases[] = {
      {"A", "1"},       {"AB", "2"},  {"EMPTY", ""}, {"DUP", "first"}, {"NOEQ", ""}, {"X", "=y"},
      {"ABC", ""},      {"a", ""},    {"", ""},      {"A=1", ""},      {"MISSING", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(startinfo::detail::find_variable(env, c.name), c.want) << c.name;
  }
  EXPECT_TRUE(startinfo::detail::capture_environment(nullptr).empty());
}

}  // namespace
