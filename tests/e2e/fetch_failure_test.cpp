// Crawls that end in a fetch failure: the run stops with one log line
// `Get "<address>": <reason>` (a password shown as "***"), or with the
// body's read failure when the body breaks, after everything written before
// it, and exits with status 1.

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crawler_fixture.h"
#include "tests/support/under_asan.h"

namespace e2e {
namespace {

using testsupport::http_reply;
using testsupport::http_server;
using testsupport::lines;
using testsupport::records;

// An answer head and body sent as they are; the connection stays open.
http_reply raw(std::string bytes, bool close = false) { return http_reply{std::move(bytes), close}; }

// A gzip member header (no name, no time) in front of `deflate_bytes`.
std::string gzip_header_then(std::string_view deflate_bytes) {
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  return out.append(deflate_bytes);
}

std::string gzip_answer(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(CrawlerTest, RefusedConnectionShowsThePasswordMaskedAfterTheLinesBeforeIt) {
  const std::string bad = "http://user:secret@127.0.0.1:1/";
  site_->on("/", http_server::page(page_with({"/a", bad, "/never"})));
  site_->on("/a", http_server::page(page_with({})));
  auto r = crawl();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", "Crawl: " + k_site + "/a", "Crawl: " + bad}));
  EXPECT_EQ(log_message(r.err), "Get \"http://user:***@127.0.0.1:1/\": dial tcp 127.0.0.1:1: connection refused\n");
  EXPECT_EQ(read_link_file(), records({k_site + "/a", bad, k_site + "/never"}));
  // Nothing after the failing fetch was requested.
  std::vector<std::string> targets;
  for (const auto& q : site_->requests()) targets.push_back(q.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/", "/a"}));
}

// Under an address-space limit each page gets a smaller reservation for its
// tree; a page whose tree does not fit in it ends the run with one log line,
// not an abort, and keeps the links saved before it.
TEST_F(CrawlerTest, AddressSpaceLimitStillCrawlsAndMemoryThatCannotBeHadEndsTheRun) {
#if defined(CRAWLER_UNDER_ASAN)
  GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#else
  std::string huge = "<body><a href=/a>a</a>";
  while (huge.size() < (std::size_t{80} << 20)) huge += "<a href=/b>b</a>";
  site_->on("/", http_server::page(page_with({"/a", "/huge"})));
  site_->on("/a", http_server::page(page_with({"/b"})));
  site_->on("/b", http_server::page(page_with({})));
  site_->on("/huge", http_server::page(huge));
  testsupport::run_options o;
  o.path = exe();
  o.max_address_space = std::size_t{1} << 30;
  auto r = crawl_as(o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", "Crawl: " + k_site + "/a",
                                                    "Crawl: " + k_site + "/huge"}));
  EXPECT_EQ(log_message(r.err), "out of memory\n");
  EXPECT_EQ(read_link_file(), records({k_site + "/a", k_site + "/huge", k_site + "/b"}));
#endif
}

TEST_F(CrawlerTest, FailingRedirectHopIsTheAddressInTheMessage) {
  site_->on("/", http_server::page(page_with({"/moved"})));
  site_->on("/moved", http_server::redirect(302, "http://127.0.0.1:1/target?q"));
  auto r = crawl();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", "Crawl: " + k_site + "/moved"}));
  EXPECT_EQ(log_message(r.err), "Get \"http://127.0.0.1:1/target?q\": dial tcp 127.0.0.1:1: connection refused\n");
}

TEST_F(CrawlerTest, ServerThatClosesWithoutAnswerEndsTheRunAfterOneResend) {
  site_->on("/", http_server::page(page_with({"/gone"})));
  site_->on("/gone", raw("", /*close=*/true));
  auto r = crawl();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(log_message(r.err), "Get \"" + k_site + "/gone\": connection closed before response\n");
  // "/gone" went out on the kept-alive connection first, then once more on a
  // new one.
  std::vector<std::string> targets;
  for (const auto& q : site_->requests()) targets.push_back(q.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/", "/gone", "/gone"}));
  EXPECT_EQ(site_->connections(), 2);
}

TEST_F(CrawlerTest, MalformedAnswerHeadEndsTheRunWithTheHttpReason) {
  site_->on("/", http_server::page(page_with({"/bad"})));
  site_->on("/bad", raw("HTTP/1.1 2OO OK\r\nContent-Length: 0\r\n\r\n", true));
  auto r = crawl();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", "Crawl: " + k_site + "/bad"}));
  EXPECT_EQ(log_message(r.err), "Get \"" + k_site + "/bad\": malformed HTTP response: bad status\n");
}

TEST_F(CrawlerTest, BrokenBodiesEndTheRunWithTheReadFailure) {
  // Each body breaks after its head arrived: the fetch succeeded, the parse
  // fails with the body's read error, and that text alone is the message.
  struct row {
    const char* name;
    http_reply reply;
    std::string message;
  };
  const std::vector<row> rows = {
      {"truncated chunked body",
       raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n<html><a href=", true), "unexpected EOF"},
      {"bad chunk size", raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n<html>\r\n0\r\n\r\n", true),
       "malformed HTTP response: bad chunk"},
      {"body shorter than its length", raw("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n<html>", true),
       "unexpected EOF"},
      {"gzip that is not gzip", raw(gzip_answer("<html>plain</html>")), "gzip: invalid header"},
      // 0x07: a final block of the reserved type, which no encoder writes.
      {"gzip with corrupt data", raw(gzip_answer(gzip_header_then("\x07\x00\x00\x00"))), "gzip: corrupt data"},
      {"gzip cut inside its member", raw(gzip_answer(gzip_header_then(""))), "unexpected EOF"},
  };
  site_->on("/first", http_server::page(page_with({})));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const row& c = rows[i];
    SCOPED_TRACE(c.name);
    // One run per case, each with a start page that links to its own body.
    const std::string broken = "/broken" + std::to_string(i);
    const std::string first_url = k_site + "/first";
    const std::string broken_url = k_site + broken;
    site_->on("/", http_server::page(page_with({"/first", broken})));
    site_->on(broken, c.reply);
    std::remove(link_file().c_str());
    auto r = crawl();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", "Crawl: " + first_url, "Crawl: " + broken_url}));
    EXPECT_EQ(log_message(r.err), c.message + "\n");
    EXPECT_EQ(read_link_file(), records({first_url, broken_url}));
  }
}

}  // namespace
}  // namespace e2e
