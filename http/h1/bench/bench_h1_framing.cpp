// HTTP/1.1 framing from memory: the per-byte work of a chunked body, and the
// per-answer work of taking in a response head.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "http/h1/response_parser.h"

namespace {

// Writes whole chunks only, so the body is rounded up to a multiple of `chunk`, which must not be
// zero or the loop would never end. With 1 MiB and 256 it makes 4096 chunks, each led by the hex
// size line "100".
std::string chunked_answer(std::size_t body_size, std::size_t chunk) {
  std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string piece(chunk, 'a');
  for (std::size_t done = 0; done < body_size; done += chunk) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk);
    out += size;
    out += piece;
    out += "\r\n";
  }
  // The zero-size chunk and the empty line end the answer; without them `done()` would stay false
  // and the benchmark's read loop would never finish.
  return out + "0\r\n\r\n";
}

void BM_ChunkedFraming(benchmark::State& state) {
  const std::string wire = chunked_answer(1 << 20, static_cast<std::size_t>(state.range(0)));
  std::string out(std::size_t{16} * 1024, '\0');
  for (auto _ : state) {
    // A parser reads one answer, so each round needs a new one; its construction and the head are
    // timed along with the body.
    http::h1::response_parser p;
    std::string_view in(wire);
    auto head = p.put_head(in);
    in.remove_prefix(head->consumed);
    std::size_t total = 0;
    while (!p.done()) {
      auto s = p.put_body(in, out.data(), out.size());
      in.remove_prefix(s->consumed);
      total += s->produced;
    }
    benchmark::DoNotOptimize(total);
  }
  // Counts wire bytes, framing included: a 256-byte chunk counts as 263, with 5 for its size line
  // and 2 for the line end after its data.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(wire.size()));
}
BENCHMARK(BM_ChunkedFraming)->Arg(256)->Arg(8192);

/// A head as a busy server sends it: a dozen fields, lines ended by CR LF
/// or, with `bare_lf`, by LF alone.
std::string typical_head(bool bare_lf) {
  std::string head =
      "HTTP/1.1 200 OK\r\n"
      "Date: Mon, 21 Dec 2026 18:00:00 GMT\r\n"
      "Server: example\r\n"
      "Content-Type: text/html; charset=utf-8\r\n"
      "Content-Length: 48213\r\n"
      "Connection: keep-alive\r\n"
      "Cache-Control: max-age=3600, public\r\n"
      "ETag: \"5f2c-6a1b3c4d5e6f7\"\r\n"
      "Last-Modified: Sun, 20 Dec 2026 09:12:44 GMT\r\n"
      "Vary: Accept-Encoding\r\n"
      "X-Frame-Options: SAMEORIGIN\r\n"
      "Strict-Transport-Security: max-age=31536000; includeSubDomains\r\n"
      "Set-Cookie: session=0123456789abcdef0123456789abcdef; Path=/; HttpOnly\r\n"
      "\r\n";
  // With no CR left the head fails `is_strict`, so `put_head` has to rewrite it through
  // `normalized_head` before parsing.
  if (bare_lf) std::erase(head, '\r');
  return head;
}

void BM_ResponseHead(benchmark::State& state) {
  const std::string wire = typical_head(state.range(0) != 0);
  for (auto _ : state) {
    http::h1::response_parser p;
    auto head = p.put_head(wire);
    benchmark::DoNotOptimize(head->consumed);
    benchmark::DoNotOptimize(p.head().fields.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ResponseHead)->ArgName("bare_lf")->Arg(0)->Arg(1);

}  // namespace
