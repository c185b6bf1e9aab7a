#pragma once
/// \file
/// What the process was started with: the start path, the start-up working
/// directory and the environment.
///
/// All three are captured once, before any of the program's own code runs
/// (a high-priority constructor, ahead of every ordinary static initialiser,
/// so static initialisers in other files already see them), and never change
/// afterwards: later chdir, setenv or putenv calls do not show here.
/// The accessors do not allocate and never fail; the stored values live until
/// the process ends (they are never destroyed, so even code run from exit
/// handlers may read them).

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace startinfo {

/// The path of the executable as it was handed to execve: relative when the
/// program was started through a relative path ("./crawler", "bin/crawler"),
/// the link's path when started through a symbolic link. Empty when the
/// system did not provide it. The view stays valid for the whole run.
[[nodiscard]] std::string_view start_path() noexcept;

/// The working directory at start as the system reported it (getcwd), or
/// the error met while getting it:
///  - `stat .: <reason>` when the current directory could not be examined;
///  - `getwd: <reason>` when the query for its path failed (for example
///    "getwd: no such file or directory" when it had been removed);
/// `<reason>` is `base::errno_text` of the failure. The reference stays valid
/// for the whole run.
[[nodiscard]] const base::result<std::string>& start_working_directory() noexcept;

/// The value of the environment variable `name` as the process received it;
/// an unset variable and one set to the empty text both give "". When the
/// variable occurs more than once, the first occurrence counts. The view
/// stays valid for the whole run.
[[nodiscard]] std::string_view getenv(std::string_view name) noexcept;

namespace detail {

/// The capture steps, run once at start; exposed so tests can run them in
/// situations that cannot be arranged before a process starts.
[[nodiscard]] std::string capture_start_path();
[[nodiscard]] base::result<std::string> capture_working_directory();
/// Copies the "NAME=value" entries of the null-terminated array `envp`
/// (nullptr gives an empty environment).
[[nodiscard]] std::vector<std::string> capture_environment(const char* const* envp);

/// The value of `name` in `environment` (entries "NAME=value"); the first
/// entry whose text up to its first "=" is `name` counts; "" when none does.
/// Entries without "=" name nothing, and an empty `name` or one holding "="
/// finds nothing. The view points into `environment`.
[[nodiscard]] std::string_view find_variable(const std::vector<std::string>& environment,
                                             std::string_view name) noexcept;

}  // namespace detail
}  // namespace startinfo
