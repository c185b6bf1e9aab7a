#pragma once
/// \file
/// The failures of reading a message off a byte stream that more than one
/// layer meets (HTTP/1.1, HTTP/2, proxies, gzip, the transports), each made
/// here once with its text and its cause, so that callers can tell them
/// apart without reading the text.

#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

/// The input ended before any byte of an answer arrived.
[[nodiscard]] inline error connection_closed_before_response() {
  error e("connection closed before response");
  e.cause = error_cause::closed_before_response;
  return e;
}

/// The input ended inside a message (a head, a body, a proxy's answer).
[[nodiscard]] inline error unexpected_eof() {
  error e("unexpected EOF");
  e.cause = error_cause::unexpected_eof;
  return e;
}

/// `what` gave up waiting at its limit: "<what>: timed out", e.g.
/// "read tcp 127.0.0.1:8080: timed out".
[[nodiscard]] inline error timed_out(std::string_view what) {
  std::string text(what);
  text += ": timed out";
  error e(std::move(text));
  e.cause = error_cause::timed_out;
  return e;
}

}  // namespace base
