#pragma once
/// \file
/// The link text form: split a reference, resolve it against a base, write
/// the text of the result; and the quoted form used inside messages.
///
/// Everything here is a pure function of its inputs: no I/O, no global state,
/// no locale. Inputs are byte strings that may hold NUL and invalid UTF-8;
/// there is no length limit and no recursion.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace url {

/// User information of an authority (`user:password@`), decoded.
struct userinfo {
  std::string username;
  std::string password;
  bool password_set = false;  ///< a ":" was written, even before an empty password
};

/// The split form of a reference, an address or a link.
///
/// The representation is private; accessors return views into the object,
/// valid until it is modified or destroyed.
class url {
 public:
  url() = default;

  [[nodiscard]] std::string_view scheme() const noexcept;     ///< lower case; empty when none
  [[nodiscard]] std::string_view opaque() const noexcept;     ///< as written
  [[nodiscard]] const userinfo* user() const noexcept;        ///< null when absent
  [[nodiscard]] std::string_view host() const noexcept;       ///< decoded, with ":port" when written
  [[nodiscard]] std::string_view path() const noexcept;       ///< decoded
  [[nodiscard]] std::string_view raw_path() const noexcept;   ///< written path, or empty
  [[nodiscard]] bool empty_authority() const noexcept;        ///< "scheme:/x" (single slash)
  [[nodiscard]] bool bare_query() const noexcept;             ///< ends in a lone "?"
  [[nodiscard]] std::string_view query() const noexcept;      ///< as written, never decoded
  [[nodiscard]] std::string_view fragment() const noexcept;   ///< decoded
  [[nodiscard]] std::string_view raw_fragment() const noexcept;

  /// The written path when valid, else the path encoded by the path rule.
  [[nodiscard]] std::string escaped_path() const;
  /// The written fragment when valid, else the fragment encoded anew.
  [[nodiscard]] std::string escaped_fragment() const;
  /// The text form (the link).
  [[nodiscard]] std::string text() const;
  /// The text form with a given password shown as "***" (for messages).
  [[nodiscard]] std::string redacted() const;
  /// What an HTTP request line carries: the escaped path ("/" when empty),
  /// then "?" and the query when there is a query or a bare "?".
  [[nodiscard]] std::string request_target() const;
  /// The host without its port; an IP literal without its brackets.
  [[nodiscard]] std::string_view hostname() const noexcept;
  /// The port digits as written; empty when none (or ":" with no digits).
  [[nodiscard]] std::string_view port() const noexcept;

  // Private representation chosen by the implementation.
};

/// Splits `reference` into its parts. On refusal the error's `message` is
/// the complete refusal line without line feed, e.g.
/// `parse "%zz": invalid URL escape "%zz"`.
[[nodiscard]] base::result<url> split(std::string_view reference);

/// Resolves the split `reference` against `base` (never fails).
[[nodiscard]] url resolve(const url& base, const url& reference);

/// split + resolve + text form in one go: the link for an `href` value, or
/// its refusal message. In the common case it allocates only the result.
[[nodiscard]] base::result<std::string> resolve_reference(const url& base, std::string_view reference);

/// The double-quoted rendering of `text` used inside messages.
[[nodiscard]] std::string quote(std::string_view text);

}  // namespace url
