#include "http/tests/support/read_all.h"

namespace http_test {

std::string read_all(http::body& b, std::string* error, std::size_t piece) {
  std::string out;
  std::string buf(piece, '\0');
  // Bounded: a body in these tests is far smaller than this many pieces.
  for (int calls = 0; calls < 1'000'000; ++calls) {
    auto r = b.read(buf.data(), buf.size());
    out.append(buf.data(), r.n);
    if (r.st == base::read_result::status::eof) return out;
    if (r.st == base::read_result::status::failed) {
      if (error != nullptr) *error = r.err.message;
      return out;
    }
  }
  if (error != nullptr) *error = "read_all: no end";
  return out;
}

}  // namespace http_test
