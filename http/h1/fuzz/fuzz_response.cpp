// Feeds one answer to the HTTP/1.1 framing, whole and split in two at a
// point taken from the input, and aborts when the two readings differ in
// success, status or body. (The reason of a failure may differ: a head with
// a bad line end is refused at once when whole, but read as unfinished when
// its end has not arrived yet; both fail.)

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/h1/response_parser.h"

namespace {

struct outcome {
  bool ok = true;
  std::string error;
  int status = 0;
  std::string body;
  bool operator==(const outcome& o) const {
    return ok == o.ok && (!ok || (status == o.status && body == o.body));
  }
};

outcome run(std::string_view wire, std::size_t split) {
  outcome o;
  http::h1::response_parser p;
  std::string in;
  std::string_view parts[2] = {wire.substr(0, split), wire.substr(split)};
  bool head = false;
  char out[61];
  for (std::string_view part : parts) {
    in.append(part);
    for (int rounds = 0; rounds < 1'000'000; ++rounds) {
      if (!head) {
        auto s = p.put_head(in);
        if (!s) return {false, s.error().message, 0, o.body};
        in.erase(0, s->consumed);
        if (!s->done) break;
        head = true;
        o.status = p.head().status_code;
        continue;
      }
      if (p.done()) return o;
      auto s = p.put_body(in, out, sizeof out);
      if (!s) return {false, s.error().message, o.status, o.body};
      in.erase(0, s->consumed);
      o.body.append(out, s->produced);
      if (s->consumed == 0 && s->produced == 0) break;
    }
  }
  if (!head) return {false, "eof in head", 0, o.body};
  if (!p.done()) {
    if (auto e = p.put_eof(); !e) return {false, e.error().message, o.status, o.body};
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view wire(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = wire.empty() ? 0 : data[0] % (wire.size() + 1);
  if (!(run(wire, wire.size()) == run(wire, split))) std::abort();
  return 0;
}
