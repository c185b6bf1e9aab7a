/*
 * Pins the wording of fs::errno_text: a fixed text for each listed Linux error code, and "errno N"
 * for a code that has none.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "fs/errno_text.h"

namespace {

TEST(ErrnoText, ConventionalLowerCaseTexts) {
  const struct {
    int code;
    const char* want;
  } cases[] = {
      {EPERM, "operation not permitted"},
      {ENOENT, "no such file or directory"},
      {EINTR, "interrupted system call"},
      {EAGAIN, "resource temporarily unavailable"},
      {EACCES, "permission denied"},
      {EEXIST, "file exists"},
      {ENOTDIR, "not a directory"},
      {EISDIR, "is a directory"},
      {EINVAL, "invalid argument"},
      {EMFILE, "too many open files"},
      {ENOSPC, "no space left on device"},
      {EROFS, "read-only file system"},
      {ELOOP, "too many levels of symbolic links"},
      {ECONNREFUSED, "connection refused"},
      {ETIMEDOUT, "connection timed out"},
      // An acronym keeps its capitals; only a capitalised word is lowered.
      {EDOTDOT, "RFS specific error"},
      {EREMOTEIO, "remote I/O error"},
      {EHWPOISON, "memory page has hardware error"},
  };
  for (const auto& c : cases) {
    // The code streamed after the check names the failing row, since EXPECT_EQ lets the loop go
    // on.
    EXPECT_EQ(fs::errno_text(c.code), c.want) << c.code;
  }
}

TEST(ErrnoText, CodesWithoutTextGiveTheNumber) {
  // EHWPOISON is 133 in the generic Linux numbering, so one more gives 134; an architecture that
  // numbers it differently would need another literal. Zero counts as a code without text.
  const struct {
    int code;
    const char* want;
  } cases[] = {
      {4242, "errno 4242"},
      {0, "errno 0"},
      {-1, "errno -1"},
      // Gaps in the Linux numbering.
      {41, "errno 41"},
      {58, "errno 58"},
      // Just past the last assigned code.
      {EHWPOISON + 1, "errno 134"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs::errno_text(c.code), c.want) << c.code;
  }
}

}  // namespace
