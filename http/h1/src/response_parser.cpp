#include "http/h1/response_parser.h"

#include "src/head_scan.h"

#include "base/stream_errors.h"

#include <algorithm>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <cstring>
#include <limits>

namespace http::h1 {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace {

base::error framing_error(const beast::error_code& ec) {
  if (ec == bhttp::error::header_limit) return base::response_head_too_large();
  if (ec == bhttp::error::partial_message) return base::unexpected_eof();
  return base::error("malformed HTTP response: " + ec.message());
}

/// The parser holds back a chunk-size line until its end and the trailer
/// section until its empty line; `waiting` is what it held back. A failure
/// when either has grown past its bound.
std::optional<base::error> overlong_framing(std::string_view waiting) {
  // The line end of the chunk before is taken with the next chunk's line.
  if (waiting.substr(0, 2) == "\r\n") waiting.remove_prefix(2);
  const std::size_t lf = waiting.find('\n');
  const std::size_t line = lf == std::string_view::npos ? waiting.size() : lf + 1;
  if (line > k_max_chunk_line_bytes) return base::error("malformed HTTP response: chunk-size line too long");
  // A whole line held back is the last chunk's: the trailer section follows.
  if (lf != std::string_view::npos && waiting.size() - line > k_max_trailer_bytes) {
    return base::error("malformed HTTP response: trailer section too large");
  }
  return std::nullopt;
}

}  // namespace

/// The Beast parser's callbacks, keeping the head and copying body bytes
/// straight into the caller's buffer.
class response_parser::impl final : public bhttp::basic_parser<false> {
 public:
  impl() {
    // The head limit is kept exactly in put_head, on the head as received;
    // its strict form, which this parser sees, may be longer (CR added).
    header_limit(static_cast<std::uint32_t>(3 * k_max_head_bytes));
    // No limit on a body: the reader pulls it piece by piece. (A maximum
    // value, not "none", which this parser version compares wrongly.)
    body_limit(std::numeric_limits<std::uint64_t>::max());
  }

  response_head head_;
  std::size_t scanned_ = 0;  // input already searched for the end of the head
  char* out_ = nullptr;
  std::size_t cap_ = 0;
  std::size_t produced_ = 0;
  std::size_t trailer_bytes_ = 0;
  // Set with a parser error when the failure is ours rather than the parser's.
  std::optional<base::error> failure_;
  // A failure met after body bytes were stored: those go out first, and every
  // later call reports it.
  std::optional<base::error> deferred_;

 private:
  void on_request_impl(bhttp::verb, beast::string_view, beast::string_view, int, beast::error_code&) override {}

  void on_response_impl(int code, beast::string_view reason, int version, beast::error_code&) override {
    head_.status_code = code;
    head_.reason.assign(reason.data(), reason.size());
    head_.version = version;
  }

  void on_field_impl(bhttp::field, beast::string_view name, beast::string_view value,
                     beast::error_code& ec) override {
    // Trailer fields are not kept: nobody reads them once the head is out.
    // Counted as on the wire, so that a trailer section over its bound fails
    // however it arrived.
    if (is_header_done()) {
      trailer_bytes_ += name.size() + value.size() + 4;  // ": " and CR LF
      if (trailer_bytes_ > k_max_trailer_bytes) fail(ec, "trailer section too large");
      return;
    }
    head_.fields.push_back({std::string(name.data(), name.size()), std::string(value.data(), value.size())});
  }

  void on_header_impl(beast::error_code&) override {}

  void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}

  std::size_t take(beast::string_view body, beast::error_code& ec) {
    std::size_t room = cap_ - produced_;
    if (room == 0) {
      ec = bhttp::error::need_buffer;
      return 0;
    }
    std::size_t n = std::min(room, body.size());
    // The input may be the output buffer itself, the framing taken out in
    // place: the bytes move down, never past unread input.
    std::memmove(out_ + produced_, body.data(), n);
    produced_ += n;
    if (n < body.size()) ec = bhttp::error::need_buffer;
    return n;
  }

  std::size_t on_body_impl(beast::string_view body, beast::error_code& ec) override { return take(body, ec); }

  void on_chunk_header_impl(std::uint64_t, beast::string_view extensions, beast::error_code& ec) override {
    // A line that came whole; one still arriving is bounded in put_body.
    if (extensions.size() > k_max_chunk_line_bytes) fail(ec, "chunk-size line too long");
  }

  void fail(beast::error_code& ec, const char* what) {
    failure_ = base::error(std::string("malformed HTTP response: ") + what);
    ec = bhttp::error::bad_chunk;
  }

  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body, beast::error_code& ec) override {
    return take(body, ec);
  }

  void on_finish_impl(beast::error_code&) override {}
};

response_parser::response_parser() : impl_(std::make_unique<impl>()) {}
response_parser::~response_parser() = default;

base::result<response_parser::head_step> response_parser::put_head(std::string_view in) {
  auto end = find_head_end(in, impl_->scanned_);
  if (!end) {
    if (in.size() > k_max_head_bytes) return base::response_head_too_large();
    return head_step{0, false};
  }
  if (*end > k_max_head_bytes) return base::response_head_too_large();
  // The fields are copied out of these bytes, once: from the input itself
  // when the head is strict already, else from its rewritten form.
  const std::string_view head = in.substr(0, *end);
  const bool in_place = is_strict(head);
  const std::string rewritten = in_place ? std::string() : normalized_head(head);
  const std::string_view strict = in_place ? head : std::string_view(rewritten);
  // One slot per line but the status line and the empty one: the fields
  // vector is sized once instead of growing field by field.
  const auto lines = static_cast<std::size_t>(std::count(strict.begin(), strict.end(), '\n'));
  impl_->head_.fields.reserve(lines > 2 ? lines - 2 : 0);
  beast::error_code ec;
  impl_->put(boost::asio::const_buffer(strict.data(), strict.size()), ec);
  if (ec && ec != bhttp::error::need_more) return framing_error(ec);
  if (!impl_->is_header_done()) return base::error("malformed HTTP response: bad head");
  if (auto length = impl_->content_length()) impl_->head_.content_length = *length;
  return head_step{*end, true};
}

const response_head& response_parser::head() const noexcept { return impl_->head_; }

response_head response_parser::take_head() noexcept {
  response_head& kept = impl_->head_;
  response_head out;
  out.status_code = kept.status_code;
  out.version = kept.version;
  out.content_length = kept.content_length;
  out.reason = std::move(kept.reason);
  out.fields = std::move(kept.fields);
  return out;
}

bool response_parser::done() const noexcept { return impl_->is_done(); }

bool response_parser::keep_alive() const noexcept { return impl_->keep_alive(); }

base::result<response_parser::body_step> response_parser::put_body(std::string_view in, char* out,
                                                                   std::size_t cap) {
  if (impl_->deferred_) return *impl_->deferred_;
  impl_->out_ = out;
  impl_->cap_ = cap;
  impl_->produced_ = 0;
  std::size_t consumed = 0;
  // With no room left (or none given) framing is still taken in, so that the
  // end of a chunked body is seen as soon as its bytes are here.
  while (!impl_->is_done() && consumed < in.size()) {
    beast::error_code ec;
    std::string_view rest = in.substr(consumed);
    std::size_t n = impl_->put(boost::asio::const_buffer(rest.data(), rest.size()), ec);
    consumed += n;
    if (ec == bhttp::error::need_more) {
      if (impl_->chunked()) {
        if (auto e = overlong_framing(in.substr(consumed))) return failed(std::move(*e), consumed);
      }
      break;
    }
    if (ec == bhttp::error::need_buffer) break;
    if (ec) return failed(impl_->failure_ ? *impl_->failure_ : framing_error(ec), consumed);
    if (n == 0) break;
  }
  return body_step{consumed, impl_->produced_};
}

base::result<response_parser::body_step> response_parser::failed(base::error e, std::size_t consumed) {
  if (impl_->produced_ == 0) return e;
  impl_->deferred_ = std::move(e);
  return body_step{consumed, impl_->produced_};
}

base::result<void> response_parser::put_eof() {
  if (impl_->deferred_) return *impl_->deferred_;
  if (impl_->is_done()) return {};
  if (!impl_->got_some()) return base::unexpected_eof();
  beast::error_code ec;
  impl_->put_eof(ec);
  if (ec) return framing_error(ec);
  return {};
}

}  // namespace http::h1
