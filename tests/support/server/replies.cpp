/*
 * Builds raw HTTP/1.1 answers, picks the target out of a request head and compresses bodies with
 * zlib.
 */
#include "replies.h"

#include <zlib.h>

#include <cstdlib>

namespace testsupport {

std::string reply(int code, std::string_view reason, std::string_view body, std::string_view fields) {
  std::string out = "HTTP/1.1 " + std::to_string(code) + " " + std::string(reason) + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += fields;
  out += "\r\n";
  out += body;
  return out;
}

// For "GET /x HTTP/1.1" the spaces are at 3 and 6, so 2 characters are taken from position 4.
std::string target_of(std::string_view head) {
  auto first = head.find(' ');
  auto second = head.find(' ', first + 1);
  return std::string(head.substr(first + 1, second - first - 1));
}

std::string gzip(std::string_view data) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  // The single deflate call with Z_FINISH must fit all its output here, so the buffer starts at
  // zlib's upper bound and is cut to the real length afterwards.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace testsupport
