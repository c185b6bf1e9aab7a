#pragma once
/// \file
/// The two ways the program speaks: lines on standard output, and log lines
/// on standard error.
///
/// Both write each line with one `write` system call straight to the file
/// descriptor (no stdio buffer), so a line is visible even when the process
/// ends right after it. Write failures are ignored: there is nobody left to
/// tell. A stream whose reader has gone (a closed pipe) is not a failure to
/// ignore: with SIGPIPE at its default, as the program keeps it, that write
/// ends the process, as for any program in a pipeline.

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/result.h"

namespace output {

/// One operand of a printed line: a text (written as its bytes, unchanged)
/// or an error (written as its message).
class operand {
 public:
  operand(std::string_view text) noexcept : text_(text) {}           // NOLINT: implicit by design
  operand(const std::string& text) noexcept : text_(text) {}         // NOLINT: implicit by design
  operand(const char* text) noexcept : text_(text) {}                // NOLINT: implicit by design
  operand(const base::error& e) noexcept : text_(e.message) {}       // NOLINT: implicit by design
  [[nodiscard]] std::string_view bytes() const noexcept { return text_; }

 private:
  std::string_view text_;
};

/// The bytes of one standard-output line: the operands joined by one blank,
/// then a line feed. Exposed for tests.
[[nodiscard]] std::string format_line(std::initializer_list<operand> operands);

/// Writes one line on standard output (descriptor 1) in one write.
void print_line(std::initializer_list<operand> operands) noexcept;

/// The bytes of one log line for `message` at the local time `t`:
/// "YYYY/MM/DD HH:MM:SS message", plus a line feed unless `message`
/// already ends with one. Exposed for tests.
[[nodiscard]] std::string format_log_line(std::string_view message, long long t);

/// Writes one log line on standard error (descriptor 2) in one write.
void log(std::string_view message) noexcept;

/// Writes one log line, then ends the process at once with status 1: no
/// destructors, no exit handlers, no stdio flush run after it.
[[noreturn]] void fatal(std::string_view message) noexcept;

/// Writes all of `bytes` to `fd`, continuing after partial writes and
/// interrupted calls; gives up silently on any other failure.
void write_all(int fd, std::string_view bytes) noexcept;

}  // namespace output
