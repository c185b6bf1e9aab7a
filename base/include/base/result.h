#pragma once
/// \file
/// The error value and the small expected type that every fallible call returns.
///
/// Components do not throw, except `std::bad_alloc` when memory runs out: it
/// is passed on through the fetch and parse paths on purpose, and the
/// crawler's entry point ends the run on it. A call that can fail returns
/// `result<T>`: either a value or an `error` whose `message` is the complete
/// text a user would see (for example `parse "%zz": invalid URL escape
/// "%zz"`), whose `kind` tells a caller what it may do about it, and whose
/// `cause` names what happened where a caller acts on that. Callers decide
/// on the spot, by kind and cause, never by the text.

#include <cassert>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

/// What a caller may do about a failure, beside reporting its text.
enum class error_kind : unsigned char {
  failure,     ///< nothing more than that it failed (every error unless said otherwise)
  unanswered,  ///< a request failed before its server acted on it: it may be sent again on another connection
};

/// What happened, for the failures a caller acts on beside reporting them.
/// Each one is made in one place with its text (`base/stream_errors.h`,
/// `base/errno_text.h`); a layer that puts more words around such a text
/// keeps the cause where a caller above it acts on it.
enum class error_cause : unsigned char {
  other,                   ///< none of those below
  closed_before_response,  ///< the input ended before any byte of an answer: "connection closed before response"
  unexpected_eof,          ///< the input ended inside a message: "unexpected EOF"
  timed_out,               ///< a wait passed its limit: "<what>: timed out"
  out_of_descriptors,      ///< the process's or the system's table of open files is full (EMFILE, ENFILE)
};

/// A failure carried as a value. `message` is its full error text, bytes
/// as-is; `kind` and `cause` do not show in it. Two errors are equal when
/// their text, their kind and their cause are.
struct error {
  std::string message;
  error_kind kind = error_kind::failure;
  error_cause cause = error_cause::other;

  error() = default;
  explicit error(std::string text, error_kind k = error_kind::failure) : message(std::move(text)), kind(k) {}
  explicit error(std::string_view text, error_kind k = error_kind::failure) : message(text), kind(k) {}
  explicit error(const char* text, error_kind k = error_kind::failure) : message(text), kind(k) {}

  friend bool operator==(const error&, const error&) = default;
};

/// `e` with its kind set to `unanswered`, text unchanged.
[[nodiscard]] inline error unanswered(error e) noexcept {
  e.kind = error_kind::unanswered;
  return e;
}

/// True when the request that failed with `e` may be sent again on another
/// connection.
[[nodiscard]] inline bool is_unanswered(const error& e) noexcept { return e.kind == error_kind::unanswered; }

/// Either a `T` or an `error`. Accessing the wrong alternative is a broken
/// invariant (asserted in debug builds).
template <class T>
class [[nodiscard]] result {
 public:
  result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  result(base::error e) : v_(std::in_place_index<1>, std::move(e)) {}     // NOLINT: implicit by design

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { assert(ok()); return *std::get_if<0>(&v_); }
  const T& value() const& { assert(ok()); return *std::get_if<0>(&v_); }
  T&& value() && { assert(ok()); return std::move(*std::get_if<0>(&v_)); }

  const base::error& error() const& { assert(!ok()); return *std::get_if<1>(&v_); }
  base::error&& error() && { assert(!ok()); return std::move(*std::get_if<1>(&v_)); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, base::error> v_;
};

/// The result of a call that yields nothing but can fail.
template <>
class [[nodiscard]] result<void> {
 public:
  result() = default;
  result(base::error e) : err_(std::move(e)), failed_(true) {}  // NOLINT: implicit by design

  bool ok() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return ok(); }
  const base::error& error() const& { assert(failed_); return err_; }
  base::error&& error() && { assert(failed_); return std::move(err_); }

 private:
  base::error err_;
  bool failed_ = false;
};

}  // namespace base
