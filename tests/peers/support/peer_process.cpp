/*
 * Starts programs as child processes for tests, waits for them with time limits and reaps them,
 * next to helpers for temporary folders, free ports, program lookup and reading files. A
 * peer_process owns at most one child, and pid_ is the state its methods share: -1 means there is
 * none to signal or wait for. Whichever method reaps the child resets pid_, so no later kill can
 * hit a PID the system has reused. After construction, wait_listening tells when the port accepts
 * connections, and stop or the destructor ends the child.
 */
#include "peer_process.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace peers {

namespace {

using namespace std::chrono_literals;

// Readiness and stopping are bounded: a peer that never listens or ignores
// TERM fails the test instead of hanging it.
constexpr auto k_start_limit = 5s;
constexpr auto k_stop_limit = 5s;
constexpr auto k_poll_step = 20ms;
// A helper script (certificate generation) that runs longer has hung.
constexpr auto k_run_limit = 60s;

// The peers find their programs here whatever PATH the test runner has.
constexpr const char* k_path = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";

// The probe is a full TCP handshake on loopback, closed at once without sending a byte.
bool connects(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::string scripts_dir() { return CRAWLER_PEERS_DIR; }

std::string find_program(const std::string& program) {
  std::string dirs = "/usr/sbin:/usr/bin:/sbin:/bin";
  // PATH goes first, so its programs win: with PATH=/opt/bin the search runs /opt/bin, /usr/sbin,
  // /usr/bin, /sbin, /bin.
  if (const char* path = std::getenv("PATH")) dirs = std::string(path) + ":" + dirs;
  std::stringstream list(dirs);
  std::string dir;
  while (std::getline(list, dir, ':')) {
    // An empty entry, as in "a::b", is skipped rather than read as the current directory.
    if (dir.empty()) continue;
    std::string candidate = dir;
    candidate.append("/").append(program);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

temp_dir::temp_dir() {
  std::string templ = std::filesystem::temp_directory_path().string() + "/crawler-peers-XXXXXX";
  // mkdtemp replaces the six X characters in templ's own buffer, so templ holds the real path
  // afterwards.
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  ::chmod(templ.c_str(), 0711);
  path_ = templ;
}

temp_dir::~temp_dir() {
  // With an error code remove_all reports failure without throwing filesystem_error, which must
  // not leave a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::uint16_t> free_ports(int n) {
  // All sockets stay bound until every port is chosen, so the ports differ.
  std::vector<int> fds;
  std::vector<std::uint16_t> ports;
  for (int i = 0; i < n; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // sin_port stays 0, which asks the kernel to choose a free port; getsockname then reads back
    // which one it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      throw std::runtime_error("cannot pick a free port");
    }
    fds.push_back(fd);
    ports.push_back(ntohs(a.sin_port));
  }
  for (int fd : fds) ::close(fd);
  return ports;
}

peer_process::peer_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           std::string log_path)
    : log_path_(std::move(log_path)) {
  std::vector<std::string> envs{k_path};
  envs.insert(envs.end(), env.begin(), env.end());
  // args and envp only point into the strings of argv and envs, which must stay unchanged until
  // posix_spawn returns.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  envp.reserve(envs.size() + 1);
  for (const auto& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in this order: descriptor 1 must be the log before it is
  // duplicated onto 2. Appending keeps what an earlier process wrote to the same path.
  posix_spawn_file_actions_addopen(&actions, 1, log_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

peer_process::~peer_process() { stop(); }

peer_process::peer_process(peer_process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), log_path_(std::move(other.log_path_)) {}

peer_process& peer_process::operator=(peer_process&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = std::exchange(other.pid_, -1);
    log_path_ = std::move(other.log_path_);
  }
  return *this;
}

bool peer_process::running() {
  if (pid_ < 0) return false;
  int status = 0;
  pid_t got = ::waitpid(pid_, &status, WNOHANG);
  if (got == pid_) {
    pid_ = -1;  // exited and reaped
    return false;
  }
  // 0 means the child is still running; -1, a failed wait, counts as not running.
  return got == 0;
}

bool peer_process::wait_listening(std::uint16_t port) {
  const auto until = std::chrono::steady_clock::now() + k_start_limit;
  while (std::chrono::steady_clock::now() < until) {
    // Checked before the port, so a child that has already exited ends the wait early instead of
    // using up the limit.
    if (!running()) return false;
    if (connects(port)) return true;
    std::this_thread::sleep_for(k_poll_step);
  }
  return false;
}

void peer_process::stop() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + k_stop_limit;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    // Both a reaped child and a failed wait end the loop; only 0 means it is still running.
    if (::waitpid(pid_, &status, WNOHANG) != 0) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(k_poll_step);
  }
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string peer_process::log() const { return read_text(log_path_); }

int run_to_end(const std::vector<std::string>& argv, const std::string& log_path) {
  peer_process p(argv, {}, log_path);
  const auto until = std::chrono::steady_clock::now() + k_run_limit;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    pid_t got = ::waitpid(p.pid_, &status, WNOHANG);
    if (got == p.pid_) {
      p.pid_ = -1;
      // A script that exits with 3 gives 3; one ended by a signal gives -1.
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(k_poll_step);
  }
  return -1;  // p's destructor stops it
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace peers
