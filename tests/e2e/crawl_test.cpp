// The crawl end to end: the built crawler against a loopback site.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crawler_fixture.h"

namespace e2e {
namespace {

using testsupport::http_reply;
using testsupport::http_server;
using testsupport::lines;



TEST_F(CrawlerTest, StartPageWithoutLinksPrintsOneLineAndExitsZero) {
  site_->on("/", http_server::page("<html><body><p>nothing here</p></body></html>"));
  auto r = crawl();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Crawl: \n");  // the empty first address, with its trailing blank
  EXPECT_EQ(r.err, "");
}

// The links of "/" are queued before those of "/A", so "/B" comes ahead of "/E"; a depth-first
// walk would print A, E, B, F. "B" resolves against "/" to the site's "/B", and the address of
// "/A" turns up three times, twice on the start page and once on "/B", yet is crawled once.
TEST_F(CrawlerTest, WalksBreadthFirstAndSkipsSeenAddresses) {
  const std::string a = k_site + "/A", b = k_site + "/B", e = k_site + "/E", f = k_site + "/F";
  site_->on("/", http_server::page(page_with({"/A", "B", a})));
  site_->on("/A", http_server::page(page_with({"E"})));
  site_->on("/B", http_server::page(page_with({a, "/F"})));
  site_->on("/E", http_server::page(page_with({})));
  site_->on("/F", http_server::page(page_with({})));
  auto r = crawl();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", "Crawl: " + a, "Crawl: " + b, "Crawl: " + e,
                                                    "Crawl: " + f}));
  // Each page fetched exactly once.
  std::vector<std::string> targets;
  for (const auto& q : site_->requests()) targets.push_back(q.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/", "/A", "/B", "/E", "/F"}));
}

TEST_F(CrawlerTest, AddressesAreComparedAsExactBytes) {
  // Letter case, a trailing "/", a fragment and the case of a percent-escape
  // each make a new address.
  site_->on("/", http_server::page(page_with({"/x", "/X", "/x/", "/x#f", "/%7e", "/%7E"})));
  auto r = crawl();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out),
            (std::vector<std::string>{"Crawl: ", "Crawl: " + k_site + "/x", "Crawl: " + k_site + "/X",
                                      "Crawl: " + k_site + "/x/", "Crawl: " + k_site + "/x#f",
                                      "Crawl: " + k_site + "/%7e", "Crawl: " + k_site + "/%7E"}));
  // The fragment is never sent: "/x" is fetched twice.
  int x_requests = 0;
  // The comparison adds 1 for a match and 0 otherwise. "/X" and "/x/" are different targets, so
  // just the links "/x" and "/x#f" count.
  for (const auto& q : site_->requests()) x_requests += q.target == "/x";
  EXPECT_EQ(x_requests, 2);
}

// The start page is printed as an empty address, so its full form is still new when a link names
// it. The three links are one address and add a single crawl. That second visit finds the same
// links, now seen, and the run ends after two requests for "/".
TEST_F(CrawlerTest, DefaultStartAddressMetAgainIsCrawledOnceMore) {
  site_->on("/", http_server::page(page_with({k_site + "/", "/", k_site + "/"})));
  auto r = crawl();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", "Crawl: " + k_site + "/"}));
  EXPECT_EQ(site_->requests().size(), 2u);
}

// Both refusals are printed while the start page's links are gone through, hence before "/a" is
// crawled although "a" stands first on the page. A refused link is skipped: "b" after it is still
// queued and the exit status stays 0.
TEST_F(CrawlerTest, RefusedHrefPrintsItsMessageInDocumentOrder) {
  site_->on("/", http_server::page(page_with({"a", "%zz", "1a:b", "b"})));
  site_->on("/a", http_server::page(page_with({})));
  site_->on("/b", http_server::page(page_with({})));
  auto r = crawl();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              "Crawl: ",
                              "parse \"%zz\": invalid URL escape \"%zz\"",
                              "parse \"1a:b\": first path segment in URL cannot contain colon",
                              "Crawl: " + k_site + "/a",
                              "Crawl: " + k_site + "/b",
                          }));
}

// The link is accepted and queued like any other, and its "Crawl:" line is printed before the
// fetch fails. The failure ends the run with status 1, so "/never", queued behind it, gets no
// line.
TEST_F(CrawlerTest, MailtoLinkEndsTheRunWhenItsTurnComes) {
  site_->on("/", http_server::page(page_with({"mailto:someone@example.org", "/never"})));
  auto r = crawl();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", "Crawl: mailto:someone@example.org"}));
  EXPECT_EQ(log_message(r.err),
            "Get \"mailto:someone@example.org\": unsupported protocol scheme \"mailto\"\n");
}

// Unlike the malformed links that are merely reported and skipped, "http:" passes as an address.
// It fails when it is requested, which ends the run.
TEST_F(CrawlerTest, AddressWithoutHostEndsTheRun) {
  site_->on("/", http_server::page(page_with({"http:"})));
  auto r = crawl();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", "Crawl: http:"}));
  EXPECT_EQ(log_message(r.err), "Get \"http:\": http: no Host in request URL\n");
}

// Against "/sub/dir/page?q=1", "x" replaces the last segment, "?y" keeps the path and replaces the
// query, and the empty link gives the base itself. The base is crawled again because the redirect
// did not mark it as seen; its links are all known by then, so nothing more follows.
TEST_F(CrawlerTest, RedirectTargetIsTheBaseOfTheLinks) {
  site_->on("/", http_server::redirect(302, "/sub/dir/page?q=1"));
  site_->on("/sub/dir/page?q=1", http_server::page(page_with({"x", "?y", ""})));
  // Answers "/sub/dir/x" and "/sub/dir/page?y", which have no reply of their own, with a page
  // without links.
  site_->otherwise([](const testsupport::http_request&) { return http_server::page(page_with({})); });
  auto r = crawl();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              "Crawl: ",
                              "Crawl: " + k_site + "/sub/dir/x",
                              "Crawl: " + k_site + "/sub/dir/page?y",
                              "Crawl: " + k_site + "/sub/dir/page?q=1",
                          }));
}

TEST_F(CrawlerTest, NineRedirectsAreFollowedTenthEndsTheRun) {
  // "/" plus /r1../r8 redirect: nine redirects, ten requests, then a page.
  site_->on("/", http_server::redirect(301, "/r1"));
  // Odd steps answer 307 and even ones 308, so with the 301 of "/" and the 303 of the second chain
  // several redirect codes are covered. The last step, i = 8, leads to "/r9".
  for (int i = 1; i <= 8; ++i)
    site_->on("/r" + std::to_string(i), http_server::redirect(i % 2 ? 307 : 308, "/r" + std::to_string(i + 1)));
  site_->on("/r9", http_server::page(page_with({"loop"})));
  // The link "loop" starts a chain that never ends.
  for (int i = 0; i < 12; ++i)
    site_->on(i == 0 ? "/loop" : "/loop" + std::to_string(i),
              http_server::redirect(303, "/loop" + std::to_string(i + 1)));
  auto r = crawl();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", "Crawl: " + k_site + "/loop"}));
  // The tenth answer is a redirect again: the message quotes its Location as received.
  EXPECT_EQ(log_message(r.err), "Get \"/loop10\": stopped after 10 redirects\n");
  // Each chain takes ten requests: 0 to 9 are "/" and "/r1" to "/r9", 10 to 19 are "/loop" and
  // "/loop1" to "/loop9". "/loop10" is named by the last answer but never requested.
  auto reqs = site_->requests();
  ASSERT_EQ(reqs.size(), 20u);
  EXPECT_EQ(reqs[9].target, "/r9");
  EXPECT_EQ(reqs[19].target, "/loop9");
}

TEST_F(CrawlerTest, NotFoundPageYieldsNoLinksAndTheCrawlGoesOn) {
  site_->on("/", http_server::page(page_with({"/missing", "/there"})));
  // The 404 body holds a link on purpose: a crawler that read links from error pages would print a
  // line for "/from-404".
  site_->on("/missing", http_server::page(page_with({"/from-404"}), 404));
  site_->on("/there", http_server::page(page_with({})));
  auto r = crawl();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", "Crawl: " + k_site + "/missing",
                                                    "Crawl: " + k_site + "/there"}));
}

// Each page is reachable only through the link in the one before, so a body that was not decoded
// would cut the list short: "/chunked" proves the gzip page was read, "/end" the chunked one.
TEST_F(CrawlerTest, GzipInCapitalsAndChunkedBodiesAreRead) {
  site_->on("/", http_server::gzip_page(page_with({"/chunked"}), "GZIP"));
  site_->on("/chunked", http_server::chunked_page(page_with({"/end"}), 5));
  site_->on("/end", http_server::page(page_with({})));
  auto r = crawl();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", "Crawl: " + k_site + "/chunked",
                                                    "Crawl: " + k_site + "/end"}));
}

TEST_F(CrawlerTest, RequestHeadByteForByte) {
  site_->on("/", http_server::page(page_with({"/next?a=b#frag"})));
  // Registered without "#frag", since the fragment stays in the crawled address but is not part of
  // the request target.
  site_->on("/next?a=b", http_server::page(page_with({})));
  auto r = crawl();
  EXPECT_EQ(r.status, 0) << r.err;
  auto reqs = site_->requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The whole head is compared, so an added, missing or reordered field fails the test.
  EXPECT_EQ(reqs[0].head,
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:48080\r\nUser-Agent: crawler/1.1\r\n"
            "Accept-Encoding: gzip\r\n\r\n");
  EXPECT_EQ(reqs[1].head,
            "GET /next?a=b HTTP/1.1\r\nHost: 127.0.0.1:48080\r\nUser-Agent: crawler/1.1\r\n"
            "Accept-Encoding: gzip\r\n\r\n");
  // Both pages over one kept-alive connection.
  EXPECT_EQ(site_->connections(), 1);
}

// "Path=/" covers "/next", so a client that kept cookies would send "session=abc" with the second
// request.
TEST_F(CrawlerTest, CookiesAreNeitherStoredNorSent) {
  site_->on("/", http_server::page(page_with({"/next"}), 200, "Set-Cookie: session=abc; Path=/\r\n"));
  site_->on("/next", http_server::page(page_with({}), 200, "Set-Cookie: other=1\r\n"));
  auto r = crawl();
  EXPECT_EQ(r.status, 0) << r.err;
  auto reqs = site_->requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const auto& q : reqs) EXPECT_EQ(q.field("Cookie"), "") << q.head;
}

}  // namespace
}  // namespace e2e
