#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "base/errno_text.h"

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
    EXPECT_EQ(base::errno_text(c.code), c.want) << c.code;
  }
}

TEST(ErrnoText, CodesWithoutTextGiveTheNumber) {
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
    EXPECT_EQ(base::errno_text(c.code), c.want) << c.code;
  }
}

}  // namespace

TEST(ErrnoError, WritesTheTextAndMarksAFullDescriptorTable) {
  const struct {
    int code;
    const char* want;
    base::error_cause cause;
  } cases[] = {
      {EMFILE, "open /x: too many open files", base::error_cause::out_of_descriptors},
      {ENFILE, "open /x: too many open files in system", base::error_cause::out_of_descriptors},
      {ENOENT, "open /x: no such file or directory", base::error_cause::other},
      {ENOMEM, "open /x: cannot allocate memory", base::error_cause::other},
      {41, "open /x: errno 41", base::error_cause::other},
  };
  for (const auto& c : cases) {
    const base::error e = base::errno_error("open /x", c.code);
    EXPECT_EQ(e.message, c.want) << c.code;
    EXPECT_EQ(e.cause, c.cause) << c.code;
    EXPECT_EQ(e.kind, base::error_kind::failure) << c.code;
  }
}
