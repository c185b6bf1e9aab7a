#pragma once
/// \file
/// The far end for tests: an nghttp2 server session in memory, a hand-made
/// frame writer for what a well-behaved server would never send, and a pump
/// that shuttles bytes between them and a client session.

#include <nghttp2/nghttp2.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "http/h2/session.h"

namespace h2test {

using fields = std::vector<std::pair<std::string, std::string>>;

/// Byte `i` of a generated body: a period (251) that no frame or read size
/// divides, so a lost, doubled or reordered chunk shows.
inline char body_byte(std::size_t i) { return static_cast<char>('0' + i % 251 % 75); }

/// What the server saw of one request.
struct seen_request {
  fields header_fields;               ///< in arrival order, pseudo-fields included
  std::vector<std::uint8_t> flags;    ///< NGHTTP2_NV_FLAG_* per field
  bool end_stream = false;
  std::uint32_t reset_code = 0xffffffff;  ///< RST_STREAM from the client, if any
};

/// An nghttp2 server. Responses are queued with `respond`; generated bodies are
/// produced on demand, so 64 MiB costs no memory.
class server_peer {
 public:
  explicit server_peer(std::vector<nghttp2_settings_entry> settings = {});
  ~server_peer();
  server_peer(const server_peer&) = delete;
  server_peer& operator=(const server_peer&) = delete;

  /// Feeds client bytes; fails the test on an nghttp2 error.
  void receive(const std::string& bytes);
  std::string take_output();

  /// HEADERS (no END_STREAM unless `end_stream`) with ":status" first.
  void send_headers(std::int32_t stream, int status, const fields& extra, bool end_stream = false);
  /// A final answer whose body is `body`, followed by `generated` bytes of
  /// `body_byte`, then `trailer` fields if any. With `hold_after`, the server
  /// stalls after that many body bytes.
  void respond(std::int32_t stream, int status, const fields& extra, std::string body,
               std::size_t generated = 0, std::size_t hold_after = SIZE_MAX, fields trailer = {});
  void reset(std::int32_t stream, std::uint32_t code);
  void goaway(std::int32_t last_stream, std::uint32_t code);

  std::map<std::int32_t, seen_request>& requests() { return requests_; }
  nghttp2_session* raw() { return session_; }

  // nghttp2 plumbing (public for the C callbacks).
  struct body_source {
    std::string fixed;
    std::size_t total = 0;
    std::size_t sent = 0;
    std::size_t hold_after = SIZE_MAX;
    fields trailer;
  };
  std::map<std::int32_t, seen_request> requests_;
  std::map<std::int32_t, body_source> bodies_;

 private:
  nghttp2_session* session_ = nullptr;
};

/// Builds frames by hand: a server that breaks rules or sends odd sequences.
class frame_writer {
 public:
  frame_writer();
  ~frame_writer();
  frame_writer(const frame_writer&) = delete;
  frame_writer& operator=(const frame_writer&) = delete;

  static std::string frame(std::uint8_t type, std::uint8_t flags, std::int32_t stream, const std::string& payload);
  static std::string settings(const std::vector<nghttp2_settings_entry>& entries = {});
  static std::string data(std::int32_t stream, const std::string& payload, bool end_stream);
  static std::string rst_stream(std::int32_t stream, std::uint32_t code);
  static std::string goaway(std::int32_t last_stream, std::uint32_t code);
  /// HPACK-encodes `block` (with this writer's table) into one HEADERS frame.
  std::string headers(std::int32_t stream, const fields& block, bool end_stream);
  std::string push_promise(std::int32_t stream, std::int32_t promised, const fields& block);
  std::string encode(const fields& block);

 private:
  nghttp2_hd_deflater* deflater_ = nullptr;
};

/// Moves bytes both ways until neither side has anything to say, calling
/// `between` after each round (a reader taking body bytes). Gives up after
/// `max_rounds` rounds; returns the rounds used.
int pump(http::h2::client_session& client, server_peer& server, const std::function<void()>& between = {},
         int max_rounds = 1000);

/// Reads `stream` to its end with reads of `chunk` bytes, pumping as needed.
/// Returns the body; the final read_result is stored in `last`.
std::string read_all(http::h2::client_session& client, server_peer& server, std::int32_t stream,
                     base::read_result* last = nullptr, std::size_t chunk = std::size_t{16} * 1024);

}  // namespace h2test
