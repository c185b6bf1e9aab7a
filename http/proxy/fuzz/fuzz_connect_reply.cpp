// Feeds one proxy answer to a CONNECT to the answer parser whole, byte by
// byte, and split in two at a point taken from the input, then ends the
// input; aborts when the readings differ in outcome, reason or tunnel bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/proxy/connect.h"

namespace {

struct outcome {
  bool ok = false;
  std::string text;  // the tunnel bytes, or the reason
  bool operator==(const outcome&) const = default;
};

outcome run(std::string_view answer, std::size_t piece) {
  http::proxy::connect_answer_parser p;
  base::result<http::proxy::connect_answer_parser::status> r = http::proxy::connect_answer_parser::status::need_more;
  for (std::size_t at = 0; at < answer.size() && r; at += piece) r = p.feed(answer.substr(at, piece));
  if (r) r = p.feed_eof();
  if (!r) return {false, r.error().message};
  return {true, std::string(p.tunnel_bytes())};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t split = data[0];
  const std::string_view answer(reinterpret_cast<const char*>(data) + 1, size - 1);
  const outcome whole = run(answer, answer.size() + 1);
  if (run(answer, 1) != whole) std::abort();
  if (split > 0 && run(answer, split) != whole) std::abort();
  return 0;
}
