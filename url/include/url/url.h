#pragma once
/// \file
/// The link text form: split a reference, resolve it against a base, write
/// the text of the result; and the quoted form used inside messages.
///
/// Everything here is a pure function of its inputs: no I/O, no global state,
/// no locale. Inputs are byte strings that may hold NUL and invalid UTF-8;
/// there is no length limit and no recursion.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/attributes.h"
#include "base/result.h"

namespace url {

namespace detail {
struct url_access;
}  // namespace detail

/// User information of an authority (`user:password@`), decoded.
struct userinfo {
  std::string username;
  std::string password;
  bool password_set = false;  ///< a ":" was written, even before an empty password
};

/// The split form of a reference, an address or a link.
///
/// The representation is private (one buffer holding every part, plus
/// offsets); accessors return views into the object, valid until it is
/// assigned to or destroyed. Copying copies the buffer. The functions that
/// return `std::string` allocate their result; none fails.
class url {
 public:
  url() = default;

  [[nodiscard]] std::string_view scheme() const noexcept BASE_LIFETIME_BOUND;    ///< lower case; empty when none
  [[nodiscard]] std::string_view opaque() const noexcept BASE_LIFETIME_BOUND;    ///< as written
  [[nodiscard]] const userinfo* user() const noexcept BASE_LIFETIME_BOUND;       ///< null when absent
  [[nodiscard]] std::string_view host() const noexcept BASE_LIFETIME_BOUND;      ///< decoded, with ":port" when written
  [[nodiscard]] std::string_view path() const noexcept BASE_LIFETIME_BOUND;      ///< decoded
  [[nodiscard]] std::string_view raw_path() const noexcept BASE_LIFETIME_BOUND;  ///< written path, or empty
  [[nodiscard]] bool empty_authority() const noexcept;        ///< "scheme:/x" (single slash)
  [[nodiscard]] bool bare_query() const noexcept;             ///< ends in a lone "?"
  [[nodiscard]] std::string_view query() const noexcept BASE_LIFETIME_BOUND;     ///< as written, never decoded
  [[nodiscard]] std::string_view fragment() const noexcept BASE_LIFETIME_BOUND;  ///< decoded
  [[nodiscard]] std::string_view raw_fragment() const noexcept BASE_LIFETIME_BOUND;

  /// The written path when valid, else the path encoded by the path rule.
  [[nodiscard]] std::string escaped_path() const;
  /// The written fragment when valid, else the fragment encoded anew.
  [[nodiscard]] std::string escaped_fragment() const;
  /// The text form (the link).
  [[nodiscard]] std::string text() const;
  /// The text form with a given password shown as "***" (for messages). The
  /// user name stays, encoded as in the text form; a ":" written before an
  /// empty password counts as a given password.
  [[nodiscard]] std::string redacted() const;
  /// The text form without the user information and its "@" (the Referer).
  [[nodiscard]] std::string text_without_user() const;
  /// What an HTTP request line carries: the escaped path ("/" when empty),
  /// then "?" and the query when there is a query or a bare "?".
  [[nodiscard]] std::string request_target() const;
  /// The host without its port; an IP literal without its brackets.
  [[nodiscard]] std::string_view hostname() const noexcept BASE_LIFETIME_BOUND;
  /// The port digits as written; empty when none (or ":" with no digits).
  [[nodiscard]] std::string_view port() const noexcept BASE_LIFETIME_BOUND;

 private:
  friend struct detail::url_access;

  // The parts, stored one after another in `buf_` in this order.
  enum field : unsigned char {
    f_scheme,
    f_opaque,
    f_host,
    f_path,
    f_raw_path,
    f_escaped_path,
    f_query,
    f_fragment,
    f_raw_fragment,
    f_escaped_fragment,
    f_count
  };

  [[nodiscard]] std::string_view part(field f) const noexcept {
    const std::size_t begin = f == f_scheme ? 0 : ends_[f - 1];
    return std::string_view(buf_).substr(begin, ends_[f] - begin);
  }

  std::string buf_;
  std::array<std::size_t, f_count> ends_{};  ///< end offset of each field in `buf_`
  std::optional<userinfo> user_;
  bool empty_authority_ = false;
  bool bare_query_ = false;
};

/// Splits `reference` (any bytes, any length) into its parts. On refusal the
/// error's `message` is the complete refusal line without line feed, e.g.
/// `parse "%zz": invalid URL escape "%zz"`; the first problem met decides.
/// The result owns its bytes.
[[nodiscard]] base::result<url> split(std::string_view reference);

/// Resolves the split `reference` against `base` (never fails). The result
/// owns its bytes; `text()` of it equals `resolve_reference` of the same
/// reference text.
[[nodiscard]] url resolve(const url& base, const url& reference);

/// split + resolve + text form in one go: the link for an `href` value, or
/// its refusal message (as `split` gives it). Works on views of `reference`
/// and `base`: it allocates only the resulting text (once), or the message.
[[nodiscard]] base::result<std::string> resolve_reference(const url& base, std::string_view reference);

/// The double-quoted rendering of `text` used inside messages: printable
/// characters (Unicode 13.0 L, M, N, P, S and U+0020) as they are, `"` and
/// `\` behind a backslash, the C escapes for BEL BS FF LF CR HT VT, `\x..` for
/// other controls and for each byte outside valid UTF-8, `\u....` and
/// `\U........` for other characters. Nothing is cut.
[[nodiscard]] std::string quote(std::string_view text);

}  // namespace url
