/*
 * Gives the tests a peer without a socket: a real nghttp2 server session whose input and output
 * are strings, a writer that builds single frames by hand, and helpers that carry bytes between
 * client and server. The nghttp2 callbacks get the server_peer as user data; they record requests
 * as frames arrive and draw bodies from bodies_ while output is taken. The submitting methods only
 * queue, so nothing reaches the client before take_output, which pump calls. read_all builds on
 * pump, alternating it with reads until the stream ends.
 */
#include "http/h2/tests/support/test_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace h2test {
namespace {

// The entries point into the strings of f, so f must outlive the use of the result. nghttp2 copies
// names and values on submission because no NO_COPY flag is set, so callers may pass locals.
std::vector<nghttp2_nv> to_nv(const fields& f) {
  std::vector<nghttp2_nv> nv;
  for (const auto& [name, value] : f) {
    nv.push_back({reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                  reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                  NGHTTP2_NV_FLAG_NONE});
  }
  return nv;
}

// ud is the this pointer given to nghttp2 in the constructor, so the object must stay at one
// address.
server_peer& peer(void* ud) { return *static_cast<server_peer*>(ud); }

int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* ud) {
  if (frame->hd.type == NGHTTP2_HEADERS) peer(ud).requests_[frame->hd.stream_id];
  return 0;
}

int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
              const std::uint8_t* value, std::size_t valuelen, std::uint8_t flags, void* ud) {
  if (frame->hd.type != NGHTTP2_HEADERS) return 0;
  seen_request& r = peer(ud).requests_[frame->hd.stream_id];
  r.header_fields.emplace_back(std::string(reinterpret_cast<const char*>(name), namelen),
                               std::string(reinterpret_cast<const char*>(value), valuelen));
  r.flags.push_back(flags);
  return 0;
}

int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* ud) {
  auto& reqs = peer(ud).requests_;
  if (frame->hd.type == NGHTTP2_HEADERS && (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
    reqs[frame->hd.stream_id].end_stream = true;
  }
  if (frame->hd.type == NGHTTP2_RST_STREAM) reqs[frame->hd.stream_id].reset_code = frame->rst_stream.error_code;
  return 0;
}

// Called by nghttp2 while take_output runs, when the stream may send. The body is the fixed text
// followed by generated bytes; sent counts across both. With 10 fixed, 90 generated and hold_after
// 30, it hands out 30 bytes and then defers, leaving the stream open without an end.
ssize_t read_body(nghttp2_session* session, std::int32_t stream, std::uint8_t* buf, std::size_t length,
                  std::uint32_t* data_flags, nghttp2_data_source*, void* ud) {
  server_peer::body_source& b = peer(ud).bodies_[stream];
  const std::size_t total = b.fixed.size() + b.total;
  const std::size_t limit = std::min(total, b.hold_after);
  // An empty body has total 0 and skips this, so it goes on to signal EOF with no bytes.
  if (b.sent >= limit && b.sent < total) return NGHTTP2_ERR_DEFERRED;
  const std::size_t n = std::min(length, limit - b.sent);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = b.sent + i;
    buf[i] = static_cast<std::uint8_t>(at < b.fixed.size() ? b.fixed[at] : body_byte(at - b.fixed.size()));
  }
  b.sent += n;
  if (b.sent == total) {
    *data_flags |= NGHTTP2_DATA_FLAG_EOF;
    // NO_END_STREAM keeps the last DATA frame from closing the stream, so that the trailer block
    // can end it.
    if (!b.trailer.empty()) {
      *data_flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
      auto nv = to_nv(b.trailer);
      EXPECT_EQ(nghttp2_submit_trailer(session, stream, nv.data(), nv.size()), 0);
    }
  }
  return static_cast<ssize_t>(n);
}

}  // namespace

server_peer::server_peer(std::vector<nghttp2_settings_entry> settings) {
  nghttp2_session_callbacks* cbs = nullptr;
  nghttp2_session_callbacks_new(&cbs);
  nghttp2_session_callbacks_set_on_begin_headers_callback(cbs, on_begin_headers);
  nghttp2_session_callbacks_set_on_header_callback(cbs, on_header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, on_frame_recv);
  nghttp2_option* opt = nullptr;
  nghttp2_option_new(&opt);
  // Header lists past 10 MiB must leave this end to test the client's limit.
  nghttp2_option_set_max_send_header_block_length(opt, 64u << 20);
  nghttp2_session_server_new2(&session_, cbs, this, opt);
  // nghttp2 has copied the options and callbacks into the session, so both can go now.
  nghttp2_option_del(opt);
  nghttp2_session_callbacks_del(cbs);
  EXPECT_EQ(nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings.data(), settings.size()), 0);
}

server_peer::~server_peer() { nghttp2_session_del(session_); }

void server_peer::receive(const std::string& bytes) {
  const ssize_t n =
      nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(n, static_cast<ssize_t>(bytes.size())) << nghttp2_strerror(static_cast<int>(n));
}

std::string server_peer::take_output() {
  std::string out;
  for (;;) {
    const std::uint8_t* data = nullptr;
    // The data belongs to nghttp2 and holds until the next call, so it is copied at once. Zero
    // means nothing can go out now, be it for lack of frames or of window.
    const ssize_t n = nghttp2_session_mem_send(session_, &data);
    EXPECT_GE(n, 0);
    if (n <= 0) return out;
    out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
  }
}

void server_peer::send_headers(std::int32_t stream, int status, const fields& extra, bool end_stream) {
  fields all{{":status", std::to_string(status)}};
  all.insert(all.end(), extra.begin(), extra.end());
  auto nv = to_nv(all);
  EXPECT_EQ(nghttp2_submit_headers(session_, end_stream ? NGHTTP2_FLAG_END_STREAM : NGHTTP2_FLAG_NONE, stream,
                                   nullptr, nv.data(), nv.size(), nullptr),
            0);
}

void server_peer::respond(std::int32_t stream, int status, const fields& extra, std::string body,
                          std::size_t generated, std::size_t hold_after, fields trailer) {
  // Filled before submission, as read_body looks the stream up here once output is taken. Even an
  // empty body goes through it, so the end comes in a DATA frame or a trailer, never in the
  // response HEADERS.
  body_source& b = bodies_[stream];
  b.fixed = std::move(body);
  b.total = generated;
  b.hold_after = hold_after;
  b.trailer = std::move(trailer);
  fields all{{":status", std::to_string(status)}};
  all.insert(all.end(), extra.begin(), extra.end());
  auto nv = to_nv(all);
  nghttp2_data_provider prd{};
  prd.read_callback = read_body;
  EXPECT_EQ(nghttp2_submit_response(session_, stream, nv.data(), nv.size(), &prd), 0);
}

void server_peer::reset(std::int32_t stream, std::uint32_t code) {
  EXPECT_EQ(nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream, code), 0);
}

void server_peer::goaway(std::int32_t last_stream, std::uint32_t code) {
  EXPECT_EQ(nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, last_stream, code, nullptr, 0), 0);
}

// The deflater keeps its table between blocks, so one writer serves one connection and its blocks
// must arrive in the order they were encoded.
frame_writer::frame_writer() { nghttp2_hd_deflate_new(&deflater_, 4096); }
frame_writer::~frame_writer() { nghttp2_hd_deflate_del(deflater_); }

// Nine header bytes, then the payload: 24-bit length, type, flags, stream id, high byte first. A
// payload of 300 bytes gives the length bytes 00 01 2c. Nothing is validated, so tests can build
// frames that break the protocol.
std::string frame_writer::frame(std::uint8_t type, std::uint8_t flags, std::int32_t stream,
                                const std::string& payload) {
  const std::size_t n = payload.size();
  std::string out;
  out += static_cast<char>(n >> 16 & 0xff);
  out += static_cast<char>(n >> 8 & 0xff);
  out += static_cast<char>(n & 0xff);
  out += static_cast<char>(type);
  out += static_cast<char>(flags);
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(static_cast<std::uint32_t>(stream) >> shift & 0xff);
  return out + payload;
}

namespace {
std::string be32(std::uint32_t v) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xff);
  return out;
}
}  // namespace

std::string frame_writer::settings(const std::vector<nghttp2_settings_entry>& entries) {
  std::string payload;
  for (const auto& e : entries) {
    payload += static_cast<char>(e.settings_id >> 8 & 0xff);
    payload += static_cast<char>(e.settings_id & 0xff);
    payload += be32(e.value);
  }
  return frame(NGHTTP2_SETTINGS, NGHTTP2_FLAG_NONE, 0, payload);
}

std::string frame_writer::data(std::int32_t stream, const std::string& payload, bool end_stream) {
  return frame(NGHTTP2_DATA, end_stream ? NGHTTP2_FLAG_END_STREAM : NGHTTP2_FLAG_NONE, stream, payload);
}

std::string frame_writer::rst_stream(std::int32_t stream, std::uint32_t code) {
  return frame(NGHTTP2_RST_STREAM, NGHTTP2_FLAG_NONE, stream, be32(code));
}

std::string frame_writer::goaway(std::int32_t last_stream, std::uint32_t code) {
  return frame(NGHTTP2_GOAWAY, NGHTTP2_FLAG_NONE, 0, be32(static_cast<std::uint32_t>(last_stream)) + be32(code));
}

std::string frame_writer::encode(const fields& block) {
  auto nv = to_nv(block);
  // The bound is the worst case, so the block fits; the string is then cut to the length written,
  // or to nothing on an error.
  std::string out(nghttp2_hd_deflate_bound(deflater_, nv.data(), nv.size()), '\0');
  const ssize_t n = nghttp2_hd_deflate_hd(deflater_, reinterpret_cast<std::uint8_t*>(out.data()), out.size(),
                                          nv.data(), nv.size());
  EXPECT_GE(n, 0);
  out.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  return out;
}

std::string frame_writer::headers(std::int32_t stream, const fields& block, bool end_stream) {
  const std::uint8_t flags = NGHTTP2_FLAG_END_HEADERS | (end_stream ? NGHTTP2_FLAG_END_STREAM : 0);
  return frame(NGHTTP2_HEADERS, flags, stream, encode(block));
}

std::string frame_writer::push_promise(std::int32_t stream, std::int32_t promised, const fields& block) {
  return frame(NGHTTP2_PUSH_PROMISE, NGHTTP2_FLAG_END_HEADERS, stream,
               be32(static_cast<std::uint32_t>(promised)) + encode(block));
}

// Returns the number of rounds that moved bytes, not the bytes; 0 means both ends were idle. What
// receive returns is dropped, so tests must look at the session for failures.
int pump(http::h2::client_session& client, server_peer& server, const std::function<void()>& between,
         int max_rounds) {
  int moving = 0;
  for (int round = 0; round < max_rounds; ++round) {
    bool moved = false;
    if (std::string c = client.take_output(); !c.empty()) {
      server.receive(c);
      moved = true;
    }
    if (std::string s = server.take_output(); !s.empty()) {
      (void)client.receive(s);
      moved = true;
    }
    if (between) between();
    // between may have given the client something to send, so a quiet round ends the loop only if
    // no output is waiting.
    if (!moved && !client.want_write()) return moving;
    moving += moved;
  }
  ADD_FAILURE() << "pump: still busy after " << max_rounds << " rounds";
  return moving;
}

std::string read_all(http::h2::client_session& client, server_peer& server, std::int32_t stream,
                     base::read_result* last, std::size_t chunk) {
  std::string out;
  std::string buf(chunk, '\0');
  // Bounded: a 64 MiB body in 16 KiB reads takes ~4k reads plus as many pumps.
  for (int i = 0; i < 10'000'000; ++i) {
    base::read_result r = client.read(stream, buf.data(), buf.size());
    out.append(buf.data(), r.n);
    if (r.st != base::read_result::status::ok) {
      if (last != nullptr) *last = std::move(r);
      return out;
    }
    // Pumps only when the buffer is empty. If no bytes move then, further reads could not help.
    if (r.n == 0 && pump(client, server) == 0) {
      ADD_FAILURE() << "read_all: stream " << stream << " stalled after " << out.size() << " bytes";
      if (last != nullptr) *last = std::move(r);
      return out;
    }
  }
  ADD_FAILURE() << "read_all: no end";
  return out;
}

}  // namespace h2test
