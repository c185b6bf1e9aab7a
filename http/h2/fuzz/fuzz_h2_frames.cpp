// Arbitrary bytes as a server's side of an HTTP/2 connection, after its
// SETTINGS. Two requests are open; the bytes arrive in chunks whose size the
// first input byte picks, and both bodies are read between chunks. Checks that
// what nghttp2 lets through leaves the session consistent: unread bytes stay
// within the window, and after the connection is lost every stream ends or
// fails.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "http/h2/session.h"
#include "http/h2/tests/support/session_inspector.h"

namespace {

#define REQUIRE(cond)                                                   \
  do {                                                                  \
    if (!(cond)) {                                                      \
      std::fprintf(stderr, "fuzz_h2_frames: %d: %s\n", __LINE__, #cond); \
      __builtin_trap();                                                 \
    }                                                                   \
  } while (0)

void drain(http::h2::client_session& c, std::int32_t id) {
  char buf[1024];
  for (int i = 0; i < 64; ++i) {
    const base::read_result r = c.read(id, buf, sizeof buf);
    REQUIRE(r.n <= sizeof buf);
    if (r.n == 0 || r.st != base::read_result::status::ok) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto created = http::h2::client_session::create();
  if (!created) return 0;
  http::h2::client_session& c = *created;
  const http::h2::request_field extra[] = {{"Referer", "https://example.com/"}};
  const std::int32_t ids[2] = {c.submit_get("example.com", "/", "https", extra).value(),
                               c.submit_get("example.com", "/b", "https", {}).value()};
  (void)c.take_output();

  static constexpr char k_server_settings[] = {0, 0, 0, 4, 0, 0, 0, 0, 0};
  (void)c.receive(std::string_view(k_server_settings, sizeof k_server_settings));

  const std::size_t chunk = size == 0 ? 1 : 1 + data[0] % 97;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = size == 0 ? 0 : 1; at < size; at += chunk) {
    const bool ok = c.receive(input.substr(at, chunk)).ok();
    (void)c.take_output();
    for (std::int32_t id : ids) {
      REQUIRE(http::h2::session_inspector::buffered(c, id) <= http::h2::k_window_bytes);
      if (c.head(id) != nullptr) REQUIRE(c.head(id)->status >= 200 && c.head(id)->status <= 999);
      drain(c, id);
    }
    if (!ok) break;
  }

  c.connection_lost();
  REQUIRE(!c.can_take_new_stream());
  for (std::int32_t id : ids) {
    char buf[4096];
    base::read_result r;
    // Whatever is buffered is at most a window; then the stream must end.
    for (std::size_t i = 0; i <= http::h2::k_window_bytes / sizeof buf + 1; ++i) {
      r = c.read(id, buf, sizeof buf);
      if (r.st != base::read_result::status::ok) break;
      REQUIRE(r.n > 0);
    }
    REQUIRE(r.st != base::read_result::status::ok);
    c.close_stream(id);
  }
  return 0;
}
