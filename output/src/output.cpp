#include "output/output.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace output {

std::string format_line(std::initializer_list<operand> operands) {
  std::size_t size = operands.size();  // blanks plus the line feed
  for (const operand& o : operands) size += o.bytes().size();
  std::string line;
  line.reserve(size);
  bool first = true;
  for (const operand& o : operands) {
    if (!first) line.push_back(' ');
    first = false;
    line.append(o.bytes());
  }
  line.push_back('\n');
  return line;
}

void write_all(int fd, std::string_view bytes) noexcept {
  // A pipe or terminal may accept part of a long line; the rest must follow
  // or the line is cut. Any real failure is ignored by design.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void print_line(std::initializer_list<operand> operands) noexcept {
  try {
    write_all(STDOUT_FILENO, format_line(operands));
  } catch (...) {
    // Out of memory while formatting: nothing sensible left to print.
  }
}

std::string format_log_line(std::string_view message, long long t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm local{};
  localtime_r(&tt, &local);
  char stamp[32];
  int n = std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string line;
  line.reserve(static_cast<std::size_t>(n) + message.size() + 1);
  line.append(stamp, static_cast<std::size_t>(n));
  line.append(message);
  if (message.empty() || message.back() != '\n') line.push_back('\n');
  return line;
}

void log(std::string_view message) noexcept {
  try {
    write_all(STDERR_FILENO, format_log_line(message, static_cast<long long>(std::time(nullptr))));
  } catch (...) {
    write_all(STDERR_FILENO, message);
  }
}

void fatal(std::string_view message) noexcept {
  log(message);
  ::_exit(1);
}

}  // namespace output
