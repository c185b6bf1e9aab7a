#include "http/proxy/connect.h"

#include <cstring>
#include <optional>
#include <utility>

#include "base/response_limits.h"
#include "base/stream_errors.h"

namespace http::proxy {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The end of the head: just past the first empty line, where line ends are
// LF or CR LF. `from` is where the search resumes (every byte before it was
// searched, so a head fed byte by byte is scanned once); it is moved on.
std::optional<std::size_t> find_head_end(std::string_view in, std::size_t& from) noexcept {
  while (from < in.size()) {
    const void* lf = std::memchr(in.data() + from, '\n', in.size() - from);
    if (lf == nullptr) {
      from = in.size();
      return std::nullopt;
    }
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - in.data());
    // An empty line is an LF right after the previous LF, or after LF CR.
    // The status line cannot be empty: a head starting with LF is bad.
    if (at == 0 || in[at - 1] == '\n' || (at >= 2 && in[at - 1] == '\r' && in[at - 2] == '\n')) {
      from = at + 1;
      return at + 1;
    }
    from = at + 1;
  }
  return std::nullopt;
}

// The next line of `head` without its line end; `head` moves past it.
std::string_view next_line(std::string_view& head) noexcept {
  const std::size_t lf = head.find('\n');
  std::string_view line = head.substr(0, lf);
  head = lf == std::string_view::npos ? std::string_view{} : head.substr(lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool valid_field_line(std::string_view line, bool first) noexcept {
  if (line.front() == ' ' || line.front() == '\t') return !first;  // a folded continuation
  const std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  return line.substr(0, colon).find_first_of(" \t") == std::string_view::npos;
}

}  // namespace

base::result<connect_answer_parser::status> connect_answer_parser::read_head(std::string_view head) {
  std::string_view status_line = next_line(head);
  // "HTTP/" digit "." digit, blanks, three digits, then a blank and the text.
  if (status_line.size() < 8 || !status_line.starts_with("HTTP/") || !is_digit(status_line[5]) ||
      status_line[6] != '.' || !is_digit(status_line[7])) {
    return base::error("malformed HTTP response: bad status line");
  }
  std::string_view rest = status_line.substr(8);
  if (rest.empty() || rest.front() != ' ') return base::error("malformed HTTP response: bad status line");
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  const std::size_t blank = rest.find(' ');
  const std::string_view code = rest.substr(0, blank);
  if (code.size() != 3 || !is_digit(code[0]) || !is_digit(code[1]) || !is_digit(code[2])) {
    return base::error("malformed HTTP response: bad status code");
  }
  for (bool first = true; !head.empty(); first = false) {
    const std::string_view line = next_line(head);
    if (line.empty()) break;  // the empty line that ends the head
    if (!valid_field_line(line, first)) return base::error("malformed HTTP response: bad header line");
  }
  if (code != "200") {
    if (blank == std::string_view::npos) return base::error("unknown status code");
    return base::error(rest.substr(blank + 1));
  }
  return status::established;
}

base::result<connect_answer_parser::status> connect_answer_parser::feed(std::string_view in) {
  if (failure_) return *failure_;
  if (established_) {
    buf_.append(in);
    return status::established;
  }
  // Keep no more than one byte past the limit: enough to tell it was passed.
  const std::size_t room = k_max_connect_answer_head + 1 - buf_.size();
  buf_.append(in.substr(0, room));
  const std::optional<std::size_t> end = find_head_end(buf_, scanned_);
  if (!end) {
    if (buf_.size() > k_max_connect_answer_head) {
      return fail(base::response_head_too_large());
    }
    return status::need_more;
  }
  if (*end > k_max_connect_answer_head) {
    return fail(base::response_head_too_large());
  }
  base::result<status> r = read_head(std::string_view(buf_).substr(0, *end));
  if (!r) return fail(std::move(r).error());
  established_ = true;
  head_size_ = *end;
  // Input past the part kept above belongs to the tunnel too.
  if (in.size() > room) buf_.append(in.substr(room));
  return status::established;
}

base::result<connect_answer_parser::status> connect_answer_parser::feed_eof() {
  if (failure_) return *failure_;
  if (established_) return status::established;
  return fail(base::unexpected_eof());
}

base::error connect_answer_parser::fail(base::error e) {
  failure_ = e;
  return e;
}

std::string_view connect_answer_parser::tunnel_bytes() const noexcept {
  if (!established_) return {};
  return std::string_view(buf_).substr(head_size_);
}

}  // namespace http::proxy
