#pragma once
/// \file
/// A server program started by a test as its own child: its output goes to a
/// log file, it is awaited on its port, and it is stopped by its PID (TERM,
/// then KILL after a bounded wait) and reaped when the object goes.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace peers {

/// The directory holding the peer scripts (start-nginx.sh and the others).
[[nodiscard]] std::string scripts_dir();

/// The full path of `program` found on PATH or in the system binary
/// folders (/usr/sbin, /sbin and /usr/bin, /bin); empty when not installed.
[[nodiscard]] std::string find_program(const std::string& program);

/// A fresh directory under the system temporary folder, removed with the
/// object (mode 0711, so servers that drop privileges can traverse it).
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// `n` distinct loopback TCP ports that nothing listened on a moment ago
/// (the kernel picks them; another program may still take one first, so a
/// start that fails is retried with new ports).
[[nodiscard]] std::vector<std::uint16_t> free_ports(int n);

class peer_process {
 public:
  peer_process() = default;
  /// Starts `argv` (argv[0] a path) with `env` added to a plain environment,
  /// standard output and error to `log_path`. The child runs in the
  /// foreground: its PID is the server's own.
  peer_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               std::string log_path);
  ~peer_process();
  peer_process(peer_process&& other) noexcept;
  peer_process& operator=(peer_process&& other) noexcept;
  peer_process(const peer_process&) = delete;
  peer_process& operator=(const peer_process&) = delete;

  /// Waits, polling every 20 ms for at most 5 s, until 127.0.0.1:`port`
  /// accepts a connection (one empty connection reaches the server). False
  /// when the time runs out or the process has exited.
  [[nodiscard]] bool wait_listening(std::uint16_t port);

  /// TERM, then up to 5 s for it to end, then KILL; reaps it. Idempotent.
  void stop();

  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] bool running();
  /// What the process wrote so far.
  [[nodiscard]] std::string log() const;

 private:
  friend int run_to_end(const std::vector<std::string>& argv, const std::string& log_path);
  pid_t pid_ = -1;
  std::string log_path_;
};

/// Runs `argv` to its end (at most 60 s, then it is killed), output to
/// `log_path`; returns its exit status, or -1 when it did not exit normally.
[[nodiscard]] int run_to_end(const std::vector<std::string>& argv, const std::string& log_path);

/// Reads a whole file; empty when it cannot be read.
[[nodiscard]] std::string read_text(const std::string& path);

}  // namespace peers
