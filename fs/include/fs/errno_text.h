#pragma once
/// \file
/// The one place that turns a system error code into its reason text.

#include <string>

namespace fs {

/// The standard reason text of the Linux error code `code`, in the lower-case
/// form that reads inside a message: 2 gives "no such file or directory",
/// 13 "permission denied", 110 "connection timed out". A code without a text
/// (0, negative, unassigned such as 41, or above the table) gives "errno "
/// followed by the code in decimal, e.g. "errno 4242".
///
/// Locale independent: the texts come from a generated table, not from the
/// C library at run time. Allocates the returned string; never fails.
[[nodiscard]] std::string errno_text(int code);

}  // namespace fs
