#include "http/proxy/connect.h"

#include <gtest/gtest.h>

#include <string>

namespace http::proxy {
namespace {

using namespace std::string_view_literals;

proxy_address proxy(std::string_view value) {
  std::optional<proxy_address> p = read_proxy_value(value);
  EXPECT_TRUE(p) << value;
  return p ? *p : proxy_address{};
}

TEST(ConnectRequestHead, WritesTargetHostUserAgentAndProxyCredentials) {
  struct head_case {
    std::string_view proxy_value;
    std::string_view host;
    std::string_view port;
    std::string_view expected;
  };
  const head_case cases[] = {
      {"p.test:3128", "example.com", "443",
       "CONNECT example.com:443 HTTP/1.1\r\n"
       "Host: example.com:443\r\n"
       "User-Agent: crawler/1.1\r\n"
       "\r\n"},
      // Credentials of the proxy go in Proxy-Authorization.
      {"https://Aladdin:open%20sesame@p.test", "example.com", "8443",
       "CONNECT example.com:8443 HTTP/1.1\r\n"
       "Host: example.com:8443\r\n"
       "User-Agent: crawler/1.1\r\n"
       "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
       "\r\n"},
      // IPv6 in brackets, the zone left out.
      {"p.test", "2001:db8::1", "443",
       "CONNECT [2001:db8::1]:443 HTTP/1.1\r\nHost: [2001:db8::1]:443\r\nUser-Agent: crawler/1.1\r\n\r\n"},
      {"p.test", "fe80::1%eth0", "443",
       "CONNECT [fe80::1]:443 HTTP/1.1\r\nHost: [fe80::1]:443\r\nUser-Agent: crawler/1.1\r\n\r\n"},
  };
  for (const head_case& c : cases) {
    EXPECT_EQ(connect_request_head(proxy(c.proxy_value), c.host, c.port), c.expected)
        << c.proxy_value << " " << c.host << " " << c.port;
  }
}

// "established <tunnel bytes>", "need more" or "error <reason>", after
// feeding `answer` in pieces of `piece` bytes (0: whole), then the end of
// input when `eof`.
std::string outcome(std::string_view answer, std::size_t piece, bool eof) {
  connect_answer_parser p;
  base::result<connect_answer_parser::status> r = connect_answer_parser::status::need_more;
  if (piece == 0) piece = answer.size() + 1;
  for (std::size_t at = 0; at < answer.size() && r; at += piece) r = p.feed(answer.substr(at, piece));
  if (r && eof) r = p.feed_eof();
  if (!r) return "error " + r.error().message;
  if (*r == connect_answer_parser::status::need_more) return "need more";
  return "established " + std::string(p.tunnel_bytes());
}

struct answer_case {
  std::string_view answer;
  std::string_view expected;  // as `outcome` gives it, the end of input included
};

void PrintTo(const answer_case& c, std::ostream* os) { *os << testing::PrintToString(std::string(c.answer)); }

class ConnectAnswers : public testing::TestWithParam<answer_case> {};

TEST_P(ConnectAnswers, ReadAlikeWholeByteByByteAndSplitAnywhere) {
  const answer_case& c = GetParam();
  EXPECT_EQ(outcome(c.answer, 0, true), c.expected);
  EXPECT_EQ(outcome(c.answer, 1, true), c.expected);
  for (std::size_t split = 1; split < c.answer.size(); ++split) {
    connect_answer_parser p;
    base::result<connect_answer_parser::status> r = p.feed(c.answer.substr(0, split));
    if (r) r = p.feed(c.answer.substr(split));
    if (r) r = p.feed_eof();
    const std::string got = !r ? "error " + r.error().message
                               : "established " + std::string(p.tunnel_bytes());
    EXPECT_EQ(got, c.expected) << "split at " << split;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ConnectAnswers,
    testing::Values(
        // 200 opens the tunnel; what follows the head is the tunnel's.
        answer_case{"HTTP/1.1 200 Connection established\r\n\r\n", "established "},
        answer_case{"HTTP/1.0 200 OK\r\nProxy-Agent: p/1\r\n\r\n\x16\x03\x01", "established \x16\x03\x01"},
        answer_case{"HTTP/1.1 200\n\n", "established "},
        answer_case{"HTTP/1.1 200 OK\r\nVia: 1.1 p\r\n  folded\r\n\n\r\n", "established \r\n"},
        // Any other status fails with the text after the code.
        answer_case{"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n\r\n",
                    "error Proxy Authentication Required"},
        answer_case{"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 3\r\n\r\nbad", "error Bad Gateway"},
        answer_case{"HTTP/1.1 201 Created\r\n\r\n", "error Created"},
        answer_case{"HTTP/1.1 100 Continue\r\n\r\n", "error Continue"},
        answer_case{"HTTP/1.1  403  Spaced out\r\n\r\n", "error  Spaced out"},
        // No blank after the code: no text to give.
        answer_case{"HTTP/1.1 407\r\n\r\n", "error unknown status code"},
        answer_case{"HTTP/1.1 407\n\n", "error unknown status code"},
        // A blank and nothing after it: the empty text.
        answer_case{"HTTP/1.1 403 \r\n\r\n", "error "},
        // Heads we cannot read.
        answer_case{"HTTP/1.1 20 OK\r\n\r\n", "error malformed HTTP response: bad status code"},
        answer_case{"HTTP/1.1 2000 OK\r\n\r\n", "error malformed HTTP response: bad status code"},
        answer_case{"HTTP/1.1 2x0 OK\r\n\r\n", "error malformed HTTP response: bad status code"},
        answer_case{"HTTP/1.1 \r\n\r\n", "error malformed HTTP response: bad status code"},
        answer_case{"HTTP/1.1\r\n\r\n", "error malformed HTTP response: bad status line"},
        answer_case{"HTTP/1.1200 OK\r\n\r\n", "error malformed HTTP response: bad status line"},
        answer_case{"HTTP/11 200 OK\r\n\r\n", "error malformed HTTP response: bad status line"},
        answer_case{"ICY 200 OK\r\n\r\n", "error malformed HTTP response: bad status line"},
        answer_case{"\r\n\r\n", "error malformed HTTP response: bad status line"},
        answer_case{"\nHTTP/1.1 200 OK\n\n", "error malformed HTTP response: bad status line"},
        answer_case{"HTTP/1.1 200 OK\r\nNo colon\r\n\r\n", "error malformed HTTP response: bad header line"},
        answer_case{"HTTP/1.1 200 OK\r\nBad Name: x\r\n\r\n", "error malformed HTTP response: bad header line"},
        answer_case{"HTTP/1.1 200 OK\r\n: x\r\n\r\n", "error malformed HTTP response: bad header line"},
        answer_case{"HTTP/1.1 200 OK\r\n folded first\r\n\r\n", "error malformed HTTP response: bad header line"},
        // A malformed field fails even a refusal: the head is read first.
        answer_case{"HTTP/1.1 407 Go away\r\nbroken\r\n\r\n", "error malformed HTTP response: bad header line"},
        // The connection ends before the head does.
        answer_case{"HTTP/1.1 200 OK\r\nVia: p\r\n", "error unexpected EOF"},
        answer_case{"HTTP/1.1 200 OK\r\n\r", "error unexpected EOF"}));

TEST(ConnectAnswerParser, WaitsForTheEmptyLine) {
  EXPECT_EQ(outcome("HTTP/1.1 200 OK\r\n", 0, false), "need more");
  EXPECT_EQ(outcome("HTTP/1.1 200 OK\r\nVia: p\r\n\r", 1, false), "need more");
  EXPECT_EQ(outcome("", 0, true), "error unexpected EOF");
}

TEST(ConnectAnswerParser, InputAfterSuccessJoinsTheTunnelBytes) {
  connect_answer_parser p;
  ASSERT_EQ(*p.feed("HTTP/1.1 200 OK\r\n\r\nab"), connect_answer_parser::status::established);
  ASSERT_EQ(*p.feed("cd"), connect_answer_parser::status::established);
  EXPECT_EQ(p.tunnel_bytes(), "abcd");
  EXPECT_EQ(*p.feed_eof(), connect_answer_parser::status::established);
}

TEST(ConnectAnswerParser, FailureRepeats) {
  connect_answer_parser p;
  ASSERT_FALSE(p.feed("HTTP/1.1 407 Proxy Authentication Required\r\n\r\n"));
  const base::result<connect_answer_parser::status> again = p.feed("HTTP/1.1 200 OK\r\n\r\n");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Proxy Authentication Required");
  EXPECT_EQ(p.feed_eof().error().message, "Proxy Authentication Required");
  EXPECT_EQ(p.tunnel_bytes(), "");
}

// A 200 head of exactly `size` bytes.
std::string head_of_size(std::size_t size) {
  const std::string_view start = "HTTP/1.1 200 OK\r\nX-Fill: ";
  const std::string_view end = "\r\n\r\n";
  return std::string(start) + std::string(size - start.size() - end.size(), 'a') + std::string(end);
}

TEST(ConnectAnswerParser, HeadLimitIsInclusive) {
  EXPECT_EQ(outcome(head_of_size(k_max_connect_answer_head) + "tls", 0, false), "established tls");
  EXPECT_EQ(outcome(head_of_size(k_max_connect_answer_head + 1), 0, false), "error response head too large");
  // In pieces, the limit applies before the end arrives.
  EXPECT_EQ(outcome(head_of_size(k_max_connect_answer_head) + "tls", 4096, false), "established tls");
  EXPECT_EQ(outcome(head_of_size(k_max_connect_answer_head + 1), 4096, false), "error response head too large");
  const std::string endless = "HTTP/1.1 200 OK\r\nX: " + std::string(k_max_connect_answer_head, 'a');
  EXPECT_EQ(outcome(std::string_view(endless).substr(0, k_max_connect_answer_head), 65536, false), "need more");
  EXPECT_EQ(outcome(endless, 65536, false), "error response head too large");
}

TEST(ConnectLimits, AreTheClientSettings) {
  EXPECT_EQ(k_connect_answer_timeout, std::chrono::seconds(60));
  EXPECT_EQ(tunnel_options{}.connect_answer_timeout, k_connect_answer_timeout);
  EXPECT_EQ(k_max_connect_answer_head, 10u * 1024 * 1024);
}

}  // namespace
}  // namespace http::proxy
