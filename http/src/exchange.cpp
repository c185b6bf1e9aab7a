/*
 * Sends one HTTP/1.1 request, reads up to the end of the final answer's head, then hands the
 * connection, the parser and the body bytes already read to an `h1_body`. Failures before the
 * first answer byte are marked unanswered, which lets `client::impl::hop` resend when the
 * connection was reused.
 */
#include "src/exchange.h"

#include "base/stream_errors.h"
#include "src/h1_body.h"

namespace http::detail {

base::result<answer> exchange(std::unique_ptr<connection> conn, std::string_view request,
                              const std::shared_ptr<pool>& idle) {
  if (auto sent = conn->stream->write_all(request); !sent) return base::unanswered(std::move(sent).error());

  auto parser = std::make_unique<h1::response_parser>();
  int interim = 0;
  std::string in;
  std::size_t pos = 0;  // bytes of `in` taken by the parser
  bool answer_started = false;  // a byte of an answer has arrived
  for (;;) {
    if (pos < in.size()) {
      auto step = parser->put_head(std::string_view(in).substr(pos));
      if (!step) return std::move(step).error();
      pos += step->consumed;
      if (step->done) {
        const int code = parser->head().status_code;
        // A 101 counts as final. After any other 1xx a new parser goes on at `pos`, so a 100 and a
        // 200 that arrive together need one read.
        if (code >= 100 && code <= 199 && code != 101) {
          if (++interim > base::k_max_interim_responses) return base::too_many_interim_responses();
          parser = std::make_unique<h1::response_parser>();
          continue;
        }
        answer a;
        a.head = parser->take_head();  // the body keeps the status code it needs
        a.body = std::make_unique<h1_body>(std::move(conn), std::move(parser), in.substr(pos), idle);
        return a;
      }
    }
    in.erase(0, pos);
    pos = 0;
    const std::size_t old = in.size();
    in.resize(old + k_read_chunk);
    auto got = conn->stream->read_some(in.data() + old, k_read_chunk);
    if (!got) {
      if (answer_started) return std::move(got).error();
      return base::unanswered(std::move(got).error());
    }
    in.resize(old + *got);
    if (*got == 0) {
      if (answer_started) return base::unexpected_eof();
      return base::unanswered(base::connection_closed_before_response());
    }
    // Stays set across interim heads: a connection lost after a 100 is not reported as unanswered.
    answer_started = true;
  }
}

}  // namespace http::detail
