// The parse reuse, differential: on sites made to break a careless reuse of
// a tree (fragment variants, a body that changes between requests, one body
// under two final addresses, a status that changes, the same body gzipped
// and plain, empty and fragment-only hrefs, refused values, another origin,
// a tree over the budget), the crawler with the reuse on, with a budget of
// a few small trees, and with it off write the same standard output, link
// file, log message and exit status, byte for byte. The builds with the
// reuse on name every page they gave a kept tree ("reused ADDRESS" on
// standard error), so that each site shows the reuse happening exactly
// where the bytes allow it.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crawler_fixture.h"
#include "tests/support/under_asan.h"

namespace e2e {
namespace {

using testsupport::http_reply;
using testsupport::http_request;
using testsupport::http_server;

constexpr std::uint16_t k_other_port = 48081;
const std::string k_other = "http://127.0.0.1:" + std::to_string(k_other_port);

/// What one run shows.
struct outcome {
  std::string out;
  std::string link_file;
  int status = -1;
  std::string log;                  // standard error without time stamps and reuse lines
  std::vector<std::string> reused;  // the addresses of the reuse lines, in order
  int drops = 0;                    // times the kept trees were dropped for memory
};

// A route answering the replies in turn, the last one from then on.
testsupport::http_route in_turn(std::vector<http_reply> replies) {
  auto next = std::make_shared<std::size_t>(0);
  return [replies = std::move(replies), next](const http_request&) {
    const http_reply& r = replies[std::min(*next, replies.size() - 1)];
    ++*next;
    return r;
  };
}

std::string anchors(const std::vector<std::string>& hrefs) {
  std::string html = "<!DOCTYPE html><title>t</title>\n";
  for (const std::string& h : hrefs) html += "<a href=\"" + h + "\">x</a>\n";
  return html;
}

/// One site: its routes (set afresh before every run, so that routes that
/// answer in turn start over) and the pages the full budget reuses.
struct site_case {
  const char* name;
  std::function<void(http_server& site, http_server& other)> install;
  std::vector<std::string> reused;
};

std::string at(const std::string& path) { return k_site + path; }

std::vector<site_case> cases() {
  std::vector<site_case> rows;

  // Each variant is resolved against its own address: an empty href takes
  // the variant's fragment, a fragment-only one replaces it, a query-only
  // one keeps the path.
  rows.push_back({"fragment variants and empty hrefs",
                  [](http_server& s, http_server&) {
                    s.on("/", http_server::page(anchors({"/doc#one", "/doc#two", "/doc", "/doc?v#x", "/doc#one"})));
                    const std::string doc = anchors({"", "#top", "?q", "sub/x", "", "#two"});
                    s.on("/doc", http_server::page(doc));
                    s.on("/doc?v", http_server::page(doc));
                  },
                  {at("/doc#two"), at("/doc"), at("/doc?v#x"), at("/doc#top"), at("/doc?v#top"), at("/doc?v#two")}});

  // The body differs between requests: only a body met before is reused.
  rows.push_back({"body that changes between requests",
                  [](http_server& s, http_server&) {
                    s.on("/", http_server::page(anchors({"/c#1", "/c#2", "/c#3", "/c#4"})));
                    s.on("/c", in_turn({http_server::page(anchors({"/a", "#1"})), http_server::page(anchors({"/b"})),
                                        http_server::page(anchors({"/a", "#1"})),
                                        http_server::page(anchors({"/a", "#1", "/d"}))}));
                  },
                  {at("/c#3")}});

  // One body under final addresses in two folders (after redirects too):
  // its relative links land in each one's own folder.
  rows.push_back({"one body under two final addresses",
                  [](http_server& s, http_server&) {
                    s.on("/", http_server::page(anchors({"/r1#f", "/r2", "/d1/p", "/d2/p#g"})));
                    s.on("/r1", http_server::redirect(302, "/d1/p?x"));
                    s.on("/r2", http_server::redirect(301, k_site + "/d2/p"));
                    const std::string body = anchors({"", "#f", "sub", "../up", "?q", "//127.0.0.1:48080/abs"});
                    for (const char* p : {"/d1/p", "/d1/p?x", "/d2/p"}) s.on(p, http_server::page(body));
                  },
                  {at("/r2"), at("/d1/p"), at("/d2/p#g"), at("/d1/p?x"), at("/d1/p?x#f"), at("/d2/p"), at("/d2/p#f"),
                   at("/d1/p#f")}});

  // The same bytes with another status yield no links and are kept by no
  // one: a 200 after a 404 of those bytes is parsed.
  rows.push_back({"status that changes between requests",
                  [](http_server& s, http_server&) {
                    s.on("/", http_server::page(anchors({"/s#1", "/s#2", "/s#3", "/s#4", "/t#1", "/t#2"})));
                    const std::string x = anchors({"/x1", "#s"});
                    s.on("/s", in_turn({http_server::page(x), http_server::page(x, 404), http_server::page(x),
                                        http_server::page(x, 500)}));
                    const std::string y = anchors({"/y1"});
                    s.on("/t", in_turn({http_server::page(y, 404), http_server::page(y)}));
                  },
                  {at("/s#3")}});

  // Decoded bytes are what count: gzip, chunked and plain share one tree.
  rows.push_back({"same body gzipped, chunked and plain",
                  [](http_server& s, http_server&) {
                    s.on("/", http_server::page(anchors({"/z/g", "/z/p", "/k/c", "/z/g#2"})));
                    const std::string z = anchors({"rel", "", "#h"});
                    s.on("/z/g", http_server::gzip_page(z));
                    s.on("/z/p", http_server::page(z));
                    s.on("/k/c", http_server::chunked_page(z, 5));
                  },
                  {at("/z/p"), at("/k/c"), at("/z/g#2"), at("/z/g#h"), at("/z/p#h"), at("/k/c#h")}});

  // Refused values are reported again on every visit of a reused tree.
  rows.push_back({"refused values",
                  [](http_server& s, http_server&) {
                    s.on("/", http_server::page(anchors({"/bad#1", "/bad#2"})));
                    s.on("/bad", http_server::page(anchors({"%zz", "ok", "1a:b", "", "http://[::1"})));
                  },
                  {at("/bad#2")}});

  // The same bytes from another origin are parsed for it.
  rows.push_back({"another origin",
                  [](http_server& s, http_server& o) {
                    s.on("/", http_server::page(anchors({"/same", k_other + "/same", k_other + "/same#2"})));
                    const std::string w = anchors({"", "x"});
                    s.on("/same", http_server::page(w));
                    o.on("/same", http_server::page(w));
                  },
                  {k_other + "/same#2"}});

  // A tree larger than the whole budget is not kept: parsed every time.
  rows.push_back({"tree over the budget",
                  [](http_server& s, http_server&) {
                    s.on("/", http_server::page(anchors({"/big#1", "/big#2"})));
                    std::string big = anchors({"#z"});
                    while (big.size() < (std::size_t{4} << 20)) big += "<i>x</i>";
                    s.on("/big", http_server::page(big));
                  },
                  {}});
  return rows;
}

class ParseReuseTest : public CrawlerTest {
 protected:
  outcome run_variant(const char* binary, const site_case& c, std::size_t max_address_space = 0) {
    copy_file(binary, exe());
    std::filesystem::remove(link_file());
    other_ = std::make_unique<http_server>(k_other_port);
    c.install(*site_, *other_);
    testsupport::run_options options;
    options.path = exe();
    options.max_address_space = max_address_space;
    testsupport::run_result r = crawl_as(options);
    other_.reset();
    outcome o{r.out, read_link_file(), r.status, {}, {}};
    for (const std::string& line : testsupport::lines(r.err)) {
      if (line.starts_with("reused ")) {
        o.reused.push_back(line.substr(7));
      } else if (line == "reuse dropped") {
        ++o.drops;
      } else {
        o.log += log_message(line) + "\n";
      }
    }
    return o;
  }

  std::unique_ptr<http_server> other_;
};

TEST_F(ParseReuseTest, OutputIsTheSameWithAndWithoutReuse) {
  for (const site_case& c : cases()) {
    SCOPED_TRACE(c.name);
    outcome off = run_variant(REUSE_OFF_BINARY, c);
    ASSERT_EQ(off.status, 0) << off.log;
    EXPECT_TRUE(off.reused.empty());
    for (const char* variant : {REUSE_TRACED_BINARY, REUSE_SMALL_BINARY}) {
      SCOPED_TRACE(variant);
      outcome on = run_variant(variant, c);
      EXPECT_EQ(on.out, off.out);
      EXPECT_EQ(on.link_file, off.link_file);
      EXPECT_EQ(on.status, off.status);
      EXPECT_EQ(on.log, off.log);
      if (std::string(variant) == REUSE_TRACED_BINARY) {
        EXPECT_EQ(on.reused, c.reused);
      } else {
        // A smaller budget reuses less, never elsewhere.
        for (const std::string& a : on.reused) EXPECT_NE(std::find(c.reused.begin(), c.reused.end(), a), c.reused.end()) << a;
      }
    }
  }
}

// A failure after reused pages ends the run as it does without reuse: the
// body that breaks is never taken for the one read before.
TEST_F(ParseReuseTest, BrokenBodyAfterTheSameBytesStillFails) {
  site_case c{"broken body",
              [](http_server& s, http_server&) {
                s.on("/", http_server::page(anchors({"/p#1", "/p#2", "/p#3"})));
                const std::string body = anchors({"/q"});
                std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size() + 10) + "\r\n\r\n";
                s.on("/p", in_turn({http_server::page(body), http_server::page(body), http_reply{head + body, true}}));
              },
              {at("/p#2")}};
  outcome off = run_variant(REUSE_OFF_BINARY, c);
  EXPECT_EQ(off.status, 1);
  EXPECT_EQ(off.log, "unexpected EOF\n");
  outcome on = run_variant(REUSE_TRACED_BINARY, c);
  EXPECT_EQ(on.out, off.out);
  EXPECT_EQ(on.link_file, off.link_file);
  EXPECT_EQ(on.status, off.status);
  EXPECT_EQ(on.log, off.log);
  EXPECT_EQ(on.reused, c.reused);
}

// Under an address-space limit every tree holds a smaller reservation, and
// kept trees take room a later page's tree needs: the crawler drops them
// and parses that page again, so it fits where it fits without reuse.
TEST_F(ParseReuseTest, UnderAnAddressSpaceLimitKeptTreesMakeRoomForALargePage) {
#if defined(CRAWLER_UNDER_ASAN)
  GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#else
  site_case c{"kept trees, then a large page",
              [](http_server& s, http_server&) {
                s.on("/", http_server::page(anchors({"/p1", "/p2", "/p3", "/p4", "/p5", "/mid", "/p1#again"})));
                for (const char* p : {"/p1", "/p2", "/p3", "/p4", "/p5"}) s.on(p, http_server::page(anchors({p})));
                // A tree of about 130 MB: it fits in the reservation a page
                // gets under a limit of 1 GiB only while no others are held.
                std::string mid = anchors({"/p2"});
                while (mid.size() < (std::size_t{12} << 20)) mid += "<i>x</i>";
                s.on("/mid", http_server::page(mid));
              },
              {}};
  const std::size_t limit = std::size_t{1} << 30;
  outcome off = run_variant(REUSE_OFF_BINARY, c, limit);
  ASSERT_EQ(off.status, 0) << off.log;
  outcome on = run_variant(REUSE_TRACED_BINARY, c, limit);
  EXPECT_EQ(on.out, off.out);
  EXPECT_EQ(on.link_file, off.link_file);
  EXPECT_EQ(on.status, off.status);
  EXPECT_EQ(on.log, off.log);
  EXPECT_GE(on.drops, 1);
#endif
}

}  // namespace
}  // namespace e2e
