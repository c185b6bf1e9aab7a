#include "src/head_scan.h"

#include <cstring>
#include <vector>

#include "base/ascii.h"

namespace http::h1 {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

/// The field name of `line` in lower-case comparison form, or empty.
std::string_view name_of(std::string_view line) {
  auto colon = line.find(':');
  return colon == std::string_view::npos ? std::string_view{} : line.substr(0, colon);
}

bool is_chunked(std::string_view value) {
  // The last coding of the list decides the framing.
  auto comma = value.rfind(',');
  std::string_view last = trim(comma == std::string_view::npos ? value : value.substr(comma + 1));
  return base::equals_ignoring_case(last, "chunked");
}

/// "HTTP/1.1 200" with nothing after the code.
bool lacks_reason(std::string_view status_line) {
  if (status_line.substr(0, 5) != "HTTP/") return false;
  auto space = status_line.find(' ');
  if (space == std::string_view::npos) return false;
  std::string_view code = status_line.substr(space + 1);
  return code.size() == 3 && code[0] >= '0' && code[0] <= '9' && code[1] >= '0' && code[1] <= '9' &&
         code[2] >= '0' && code[2] <= '9';
}

}  // namespace

std::optional<std::size_t> find_head_end(std::string_view in, std::size_t& from) noexcept {
  // An end is LF LF or LF CR LF; resume two bytes back so that an end split
  // across two arrivals is still seen.
  std::size_t i = from > 2 ? from - 2 : 0;
  for (;;) {
    const void* hit = i < in.size() ? std::memchr(in.data() + i, '\n', in.size() - i) : nullptr;
    if (hit == nullptr) {
      from = in.size();
      return std::nullopt;
    }
    std::size_t lf = static_cast<std::size_t>(static_cast<const char*>(hit) - in.data());
    if (lf + 1 < in.size() && in[lf + 1] == '\n') return lf + 2;
    if (lf + 2 < in.size() && in[lf + 1] == '\r' && in[lf + 2] == '\n') return lf + 3;
    if (lf + 2 >= in.size()) {
      // Too close to the end to tell: look again from here with more input.
      from = lf;
      return std::nullopt;
    }
    i = lf + 1;
  }
}

std::string normalized_head(std::string_view head) {
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    auto lf = head.find('\n');
    std::string_view line = head.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    head.remove_prefix(lf + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();

  bool chunked = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (base::equals_ignoring_case(trim(name_of(lines[i])), "transfer-encoding")) {
      chunked = is_chunked(lines[i].substr(name_of(lines[i]).size() + 1));
    }
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0 && chunked && base::equals_ignoring_case(trim(name_of(lines[i])), "content-length")) continue;
    out += lines[i];
    if (i == 0 && lacks_reason(lines[i])) out += ' ';
    out += "\r\n";
  }
  out += "\r\n";
  return out;
}

bool is_strict(std::string_view head) noexcept {
  bool chunked = false;
  bool has_length = false;
  std::size_t lines = 0;
  bool last_empty = false;
  bool empty_before_last = false;
  for (; !head.empty(); ++lines) {
    const std::size_t lf = head.find('\n');
    if (lf == std::string_view::npos || lf == 0 || head[lf - 1] != '\r') return false;  // bare LF
    const std::string_view line = head.substr(0, lf - 1);
    head.remove_prefix(lf + 1);
    if (lines == 0) {
      if (lacks_reason(line)) return false;
    } else {
      const std::string_view name = name_of(line);
      if (base::equals_ignoring_case(trim(name), "transfer-encoding")) chunked = is_chunked(line.substr(name.size() + 1));
      if (base::equals_ignoring_case(trim(name), "content-length")) has_length = true;
    }
    empty_before_last = last_empty;
    last_empty = line.empty();
  }
  // One empty line ends it, and no Content-Length is dropped for chunked coding.
  return last_empty && !(lines > 1 && empty_before_last) && !(chunked && has_length);
}

}  // namespace http::h1
