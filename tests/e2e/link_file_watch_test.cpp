// The link file end to end while the file system changes under a running
// crawl: the server makes each change when the crawler asks for the page
// after the one whose links were saved before it, so the changes fall
// between saves. (That the file is held open between saves is shown by
// Practice/tests/link_file_watch_test.cpp, in a tree no other test touches.)

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crawler_fixture.h"

namespace e2e {
namespace {

using testsupport::http_request;
using testsupport::http_server;
using testsupport::lines;
using testsupport::records;

using CrawlLinkFileWatch = CrawlerTest;

TEST_F(CrawlLinkFileWatch, ChangesBetweenPagesShowInTheNextSave) {
  const std::string www = root() + "/bin/www";
  site_->on("/", http_server::page(page_with({"/p1", "/p2", "/p3", "/p4"})));
  site_->on("/p1", http_server::page(page_with({"/x1"})));
  // Before /p2 is served, www goes away: the link on /p2 cannot be saved.
  site_->on("/p2", [&](const http_request&) {
    std::error_code ec;  // a failed change shows in what the crawl leaves
    std::filesystem::rename(www, root() + "/bin/away", ec);
    return http_server::page(page_with({"/x2"}));
  });
  // Before /p3, it comes back with a file of other content in it.
  site_->on("/p3", [&](const http_request&) {
    std::error_code ec;
    std::filesystem::rename(root() + "/bin/away", www, ec);
    std::filesystem::rename(www + "/urls.txt", www + "/old.txt", ec);
    return http_server::page(page_with({"/x3"}));
  });
  // Before /p4, urls.txt becomes a directory.
  site_->on("/p4", [&](const http_request&) {
    std::error_code ec;
    std::filesystem::rename(www + "/urls.txt", www + "/p3.txt", ec);
    std::filesystem::create_directory(www + "/urls.txt", ec);
    return http_server::page(page_with({"/x4"}));
  });
  site_->otherwise([](const http_request&) { return http_server::page("<p>leaf</p>"); });

  auto r = crawl();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string file = www + "/urls.txt";
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                              "Crawl: ",
                              "Crawl: " + k_site + "/p1",
                              "Crawl: " + k_site + "/p2",
                              "文件打开失败 open " + file + ": no such file or directory",
                              "Crawl: " + k_site + "/p3",
                              "Crawl: " + k_site + "/p4",
                              "文件打开失败 open " + file + ": is a directory",
                              "Crawl: " + k_site + "/x1",
                              "Crawl: " + k_site + "/x2",
                              "Crawl: " + k_site + "/x3",
                              "Crawl: " + k_site + "/x4",
                          }));
  EXPECT_EQ(read_file(www + "/old.txt"),
            records({k_site + "/p1", k_site + "/p2", k_site + "/p3", k_site + "/p4", k_site + "/x1"}));
  EXPECT_EQ(read_file(www + "/p3.txt"), records({k_site + "/x3"}));
}

}  // namespace
}  // namespace e2e
