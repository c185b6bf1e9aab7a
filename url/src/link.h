#pragma once
/// \file
/// The view form shared by splitting, resolving and writing: the parts of a
/// reference as views into its text (or into a `url`), the plan of a link
/// resolved from two of them, and the writer of the text form.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace url::detail {

/// A path or fragment: either already in its escaped form, or as written with
/// bytes outside the valid set, whose escaped form is the encoding of its
/// decoding.
struct escaped_text {
  std::string_view text;
  bool reencode = false;
};

/// A user name, password or host: decoded already, or as written (decoded
/// before it is encoded by its rule).
struct coded_text {
  std::string_view text;
  bool as_written = false;
};

/// The split form as views. `scheme` may hold upper-case letters (they are
/// folded when written). Views point into the split text or a `url`.
struct parts {
  std::string_view scheme;
  std::string_view opaque;
  bool has_user = false;
  bool password_set = false;
  coded_text username;
  coded_text password;
  coded_text host;
  escaped_text path;
  bool empty_authority = false;
  bool bare_query = false;
  std::string_view query;
  escaped_text fragment;
};

/// Splits `reference`, or returns its refusal message. The views point into
/// `reference`. Allocates only for a refusal.
[[nodiscard]] base::result<parts> split_parts(std::string_view reference);

/// What a link is made of: `parts` whose path is the dot-segment removal of
/// `path_head` followed by `p.path`. When `remove_dots` is clear the path is
/// written as it is (a split form written back).
struct link_plan {
  parts p;
  std::string_view path_head;
  bool remove_dots = false;
  bool fragment_from_base = false;  ///< the fragment is the base's, not the reference's
};

/// Resolves `ref` against `base`. Precondition: `base`'s path and fragment
/// are in escaped form (`reencode` clear), as a `url` gives them.
[[nodiscard]] link_plan plan_link(const parts& base, const parts& ref) noexcept;

/// How the user information is written.
enum class user_form { shown, password_hidden, left_out };

/// An upper bound of the length `write_text` adds, so that one reservation
/// covers it.
[[nodiscard]] std::size_t text_length_bound(const link_plan& plan) noexcept;

/// Appends the text form of `plan` to `out`.
void write_text(const link_plan& plan, user_form form, std::string& out);

/// Appends the escaped path of `plan` (dot segments removed when asked) to `out`.
void write_path(const link_plan& plan, std::string& out);

}  // namespace url::detail
