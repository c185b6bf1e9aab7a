#pragma once
// What the tests read of a session beyond what its callers act on: whether
// it still wants input, how many streams are busy, and how many body bytes
// wait for a reader.

#include <cstddef>
#include <cstdint>

#include "http/h2/session.h"
#include "src/session_core.h"

namespace http::h2 {

struct session_inspector {
  /// True while the connection still expects input: a stream is open or no
  /// GOAWAY went either way, and the connection has neither failed nor been
  /// lost. An idle connection keeps wanting input (PING, SETTINGS, GOAWAY).
  static bool want_read(const client_session& s) noexcept { return s.core_->want_read(); }

  /// Streams submitted and not yet ended, failed or closed.
  static std::size_t active_streams(const client_session& s) noexcept { return s.core_->active_streams(); }

  /// Bytes of `stream`'s body received and not yet read.
  static std::size_t buffered(const client_session& s, std::int32_t stream) noexcept {
    const detail::stream_state* st = s.core_->find(stream);
    return st != nullptr ? st->body.size() : 0;
  }
};

}  // namespace http::h2
