// The link file end to end: what the crawler appends to www/urls.txt, and
// what it says when it cannot.

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "crawler_fixture.h"

namespace e2e {
namespace {

using testsupport::http_server;
using testsupport::lines;
using testsupport::records;

unsigned mode_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

class LinkFileTest : public CrawlerTest {
 protected:
  void SetUp() override {
    CrawlerTest::SetUp();
    // Every page but the start page is empty.
    site_->otherwise([](const testsupport::http_request&) { return http_server::page("<p>leaf</p>"); });
  }
};

TEST_F(LinkFileTest, EveryLinkIsAppendedInOrderDuplicatesIncluded) {
  site_->on("/", http_server::page("<a href=/a>1</a><a href=b>2</a><a href=/a>3</a>"
                                   "<a href='/c' href='/d'>two hrefs on one element</a>"));
  site_->on("/a", http_server::page("<a href=/b>back</a>"));
  auto r = crawl();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_link_file(), records({k_site + "/a", k_site + "/b", k_site + "/a", k_site + "/c", k_site + "/d",
                                       k_site + "/b"}));
}

TEST_F(LinkFileTest, NewFileGetsMode0666LessTheUmask) {
  site_->on("/", http_server::page("<a href=/a>1</a>"));
  testsupport::run_options o;
  o.path = exe();
  o.umask = 027;
  auto r = crawl_as(o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mode_of(link_file()), 0640u);
  std::filesystem::remove(link_file());
  o.umask = 0;
  r = crawl_as(o);
  EXPECT_EQ(mode_of(link_file()), 0666u);
}

TEST_F(LinkFileTest, ExistingFileIsAppendedToAndKeepsItsMode) {
  site_->on("/", http_server::page("<a href=/new>1</a>"));
  std::FILE* f = std::fopen(link_file().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("old record\r\n", f);
  std::fclose(f);
  ::chmod(link_file().c_str(), 0600);
  auto r = crawl();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_link_file(), "old record\r\n" + records({k_site + "/new"}));
  EXPECT_EQ(mode_of(link_file()), 0600u);
  // A second run appends again.
  r = crawl();
  EXPECT_EQ(read_link_file(), "old record\r\n" + records({k_site + "/new", k_site + "/new"}));
}

TEST_F(LinkFileTest, MissingWwwIsReportedPerLinkAndTheCrawlGoesOn) {
  std::filesystem::remove_all(root() + "/bin/www");
  site_->on("/", http_server::page("<a href=/a>1</a><a href=/b>2</a>"));
  auto r = crawl();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string failed = "文件打开失败 open " + root() + "/bin/www/urls.txt: no such file or directory";
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", failed, failed, "Crawl: " + k_site + "/a",
                                                    "Crawl: " + k_site + "/b"}));
  EXPECT_FALSE(std::filesystem::exists(root() + "/bin/www"));  // never created
}

TEST_F(LinkFileTest, LinkFileThatIsADirectory) {
  std::filesystem::create_directory(link_file());
  site_->on("/", http_server::page("<a href=/a>1</a>"));
  auto r = crawl();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ",
                                                    "文件打开失败 open " + link_file() + ": is a directory",
                                                    "Crawl: " + k_site + "/a"}));
}

TEST_F(LinkFileTest, RecordsAroundTheBufferSize) {
  // Links of 4,094 and 4,095 bytes make records of 4,096 (through the
  // buffer) and 4,097 bytes (written directly).
  const std::string prefix = k_site + "/";
  const std::string link4094 = prefix + std::string(4094 - prefix.size(), 'a');
  const std::string link4095 = prefix + std::string(4095 - prefix.size(), 'b');
  ASSERT_EQ(link4094.size(), 4094u);
  site_->on("/", http_server::page("<a href=\"" + link4094 + "\">1</a><a href=\"" + link4095 + "\">2</a>"));
  auto r = crawl();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_link_file(), records({link4094, link4095}));

  // Without www both are lost; only the failed opens are reported.
  std::filesystem::remove_all(root() + "/bin/www");
  r = crawl();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string failed = "文件打开失败 open " + root() + "/bin/www/urls.txt: no such file or directory";
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", failed, failed, "Crawl: " + link4094,
                                                    "Crawl: " + link4095}));
}

TEST_F(LinkFileTest, WriteFailureOnAnOpenedFileIsReported) {
  std::filesystem::create_symlink("/dev/full", link_file());
  const std::string prefix = k_site + "/";
  const std::string long_link = prefix + std::string(5000, 'l');
  site_->on("/", http_server::page("<a href=/a>1</a><a href=\"" + long_link + "\">2</a>"));
  auto r = crawl();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string failed = "文件写入失败 write " + link_file() + ": no space left on device";
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", failed, failed, "Crawl: " + k_site + "/a",
                                                    "Crawl: " + long_link}));
}

// The handles of one `a` element stay open until its visit ends: under a
// limit of open files that leaves room for a few link files at once, forty
// links on forty elements are all saved, while forty hrefs on one element
// run out of descriptors. Were each handle released right after its record,
// both pages would save everything.
TEST_F(LinkFileTest, HandlesOfOneElementStayOpenUntilItsVisitEnds) {
  constexpr int k_links = 40;
  std::string one_element = "<a", many_elements;
  std::vector<std::string> all;
  for (int i = 0; i < k_links; ++i) {
    one_element += " href=/p" + std::to_string(i);
    many_elements += "<a href=/p" + std::to_string(i) + ">x</a>";
    all.push_back(k_site + "/p" + std::to_string(i));
  }
  site_->on("/one-element", http_server::page(one_element + ">x</a>"));
  site_->on("/many-elements", http_server::page(many_elements));
  auto run_with = [&](const std::string& start, int limit) {
    site_->on("/", http_server::redirect(302, start));
    testsupport::run_options o;
    o.path = exe();
    o.max_open_files = limit;
    std::filesystem::remove(link_file());
    return crawl_as(o);
  };
  // The smallest limit under which the crawl runs and saves every link of
  // the many-element page.
  int limit = 0;
  for (int l = 4; l <= 64 && limit == 0; ++l) {
    auto r = run_with("/many-elements", l);
    if (r.status == 0 && read_link_file() == records(all)) limit = l;
  }
  ASSERT_NE(limit, 0) << "no limit let the crawl save its links";
  auto one = run_with("/one-element", limit);
  EXPECT_EQ(one.status, 0) << one.err;
  const std::string exhausted = "文件打开失败 open " + link_file() + ": too many open files";
  int failed_opens = 0;
  for (const std::string& line : lines(one.out)) failed_opens += line == exhausted;
  EXPECT_GT(failed_opens, 0) << one.out;
  EXPECT_LT(failed_opens, k_links);  // the first ones were saved
  EXPECT_TRUE(records(all).starts_with(read_link_file()));
  EXPECT_EQ(read_link_file(), records(std::vector<std::string>(all.begin(), all.end() - failed_opens)));
}

}  // namespace
}  // namespace e2e
