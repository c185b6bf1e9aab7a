#pragma once
/// \file
/// The one place that turns a system error code into its reason text, and
/// into an error that carries it.

#include <string>

#include "base/result.h"

namespace base {

/// The standard reason text of the Linux error code `code`, in the lower-case
/// form that reads inside a message: 2 gives "no such file or directory",
/// 13 "permission denied", 110 "connection timed out". A code without a text
/// (0, negative, unassigned such as 41, or above the table) gives "errno "
/// followed by the code in decimal, e.g. "errno 4242".
///
/// Locale independent: the texts come from a generated table, not from the
/// C library at run time. Allocates the returned string; never fails.
[[nodiscard]] std::string errno_text(int code);

/// The failure of `what` (an operation and its object, e.g. "open
/// /tmp/x" or "read tcp 127.0.0.1:80") with the system error `code`:
/// "<what>: <errno_text(code)>", of cause `out_of_descriptors` for EMFILE
/// and ENFILE, else `other`. Allocates the text; never fails otherwise.
[[nodiscard]] error errno_error(std::string what, int code);

}  // namespace base
