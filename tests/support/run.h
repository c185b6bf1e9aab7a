#pragma once
/// \file
/// Runs a program the way a user would start it, and captures what it says.

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

struct run_options {
  std::string path;              ///< handed to execve as is (may be relative to `cwd`)
  std::string cwd;               ///< working directory of the child; empty: inherit
  std::vector<std::string> env;  ///< the whole environment, "NAME=value" each
  int timeout_seconds = 60;      ///< the child is killed after this long
  int max_open_files = 0;        ///< RLIMIT_NOFILE of the child when > 0
  std::size_t max_address_space = 0;  ///< RLIMIT_AS of the child, in bytes, when > 0
  int umask = -1;                ///< the child's file-creation mask when >= 0
  bool remove_cwd = false;       ///< remove `cwd` (an empty directory) once the child is in it
};

struct run_result {
  std::string out;  ///< everything written on standard output
  std::string err;  ///< everything written on standard error
  int status = -1;  ///< exit status, or -1 when killed by a signal
  bool timed_out = false;
};

/// Starts the program, waits for it, and returns its output and status.
run_result run(const run_options& options);

/// The lines of `text`, each without its line feed (a last line without one
/// is kept too).
std::vector<std::string> lines(const std::string& text);

/// The link file's bytes for `links`: each one a record ended by CR LF.
std::string records(const std::vector<std::string>& links);

}  // namespace testsupport
