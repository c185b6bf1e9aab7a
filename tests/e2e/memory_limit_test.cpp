// Crawls under an address-space limit against bodies that would make the
// crawler hold more than it can: a huge chunked page ends the run with the
// one fatal line "out of memory" and exit status 1 — never an abort — and
// a chunk-size line without end fails the page once over its bound, before
// memory is at stake. The links saved before stay in the link file.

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

TEST_F(CrawlerTest, UnderAnAddressSpaceLimitChunkedBodiesEndTheRunWithOneLine) {
#if defined(CRAWLER_UNDER_ASAN)
  GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#else
  std::string huge = "<body><a href=/a>a</a>";
  while (huge.size() < (std::size_t{96} << 20)) huge += "<a href=/b>b</a>";
  struct row {
    const char* name;
    http_reply reply;
    std::string message;
  };
  const std::vector<row> rows = {
      {"huge chunked page", http_server::chunked_page(huge, std::size_t{64} * 1024), "out of memory"},
      {"chunk-size line without end",
       http_reply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1;ext=" +
                      std::string(std::size_t{1} << 20, 'a'),
                  true},
       "malformed HTTP response: chunk-size line too long"},
  };
  site_->on("/a", http_server::page(page_with({})));
  for (const row& c : rows) {
    SCOPED_TRACE(c.name);
    site_->on("/", http_server::page(page_with({"/a", "/big"})));
    site_->on("/big", c.reply);
    std::remove(link_file().c_str());
    testsupport::run_options o;
    o.path = exe();
    o.max_address_space = std::size_t{1} << 30;
    auto r = crawl_as(o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", "Crawl: " + k_site + "/a", "Crawl: " + k_site + "/big"}));
    EXPECT_EQ(log_message(r.err), c.message + "\n");
    EXPECT_EQ(read_link_file(), std::string(k_site).append("/a\r\n").append(k_site).append("/big\r\n"));
  }
#endif
}

}  // namespace
}  // namespace e2e
