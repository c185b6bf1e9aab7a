// Body throughput of the session: server bytes in through `receive`, body
// bytes out through `read`, as the client does for a large page.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "http/h2/session.h"

namespace {

std::string frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream, const std::string& payload) {
  const std::size_t n = payload.size();
  std::string out{static_cast<char>(n >> 16), static_cast<char>(n >> 8 & 0xff), static_cast<char>(n & 0xff),
                  static_cast<char>(type), static_cast<char>(flags)};
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(stream >> shift & 0xff);
  return out + payload;
}

// SETTINGS, then on stream 1 a 200 (HPACK static index 8) and `body` bytes in
// full-size DATA frames: within the 16 MiB windows, so no WINDOW_UPDATE round
// trip is needed.
std::string server_bytes(std::size_t body) {
  constexpr std::size_t k_frame = 16'384;
  std::string out = frame(4, 0, 0, "") + frame(1, 0x4, 1, "\x88");
  for (std::size_t sent = 0; sent < body; sent += k_frame) {
    const std::size_t n = std::min(k_frame, body - sent);
    out += frame(0, sent + n == body ? 0x1 : 0x0, 1, std::string(n, 'x'));
  }
  return out;
}

void BM_ReceiveAndReadBody(benchmark::State& state) {
  const std::size_t body = static_cast<std::size_t>(state.range(0));
  const std::string input = server_bytes(body);
  std::string buf(std::size_t{64} * 1024, '\0');
  for (auto _ : state) {
    auto c = http::h2::client_session::create().value();
    const std::int32_t id = c.submit_get("example.com", "/", "https", {}).value();
    (void)c.take_output();
    std::size_t got = 0;
    // The socket hands over 16 KiB at a time.
    for (std::size_t at = 0; at < input.size(); at += 16'384) {
      if (!c.receive(std::string_view(input).substr(at, 16'384)).ok()) state.SkipWithError("receive failed");
      for (;;) {
        const base::read_result r = c.read(id, buf.data(), buf.size());
        got += r.n;
        if (r.n == 0 || r.st != base::read_result::status::ok) break;
      }
      benchmark::DoNotOptimize(c.take_output());
    }
    if (got != body) state.SkipWithError("body incomplete");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body));
}
BENCHMARK(BM_ReceiveAndReadBody)->Arg(1 << 20)->Arg(8 << 20);

}  // namespace
