// The program directory end to end: where the crawler puts its link file,
// depending on how it was started and on TEMP and TMP.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crawler_fixture.h"

namespace e2e {
namespace {

using testsupport::http_server;
using testsupport::lines;

const std::string k_link = k_site + "/a";
const std::string k_record = k_link + "\r\n";
// The source directory as the build recorded it. Its www folder does not
// exist, so choosing it shows as a failed open naming its path.
const std::string k_source_link_file = std::string(CRAWLER_SOURCE_DIR) + "/www/urls.txt";

class ProgramDirTest : public CrawlerTest {
 protected:
  void SetUp() override {
    CrawlerTest::SetUp();
    ASSERT_FALSE(std::filesystem::exists(k_source_link_file)) << "the tests expect no www in the source directory";
    site_->on("/", http_server::page("<a href=/a>a</a>"));
    site_->on("/a", http_server::page("<p>leaf</p>"));
  }
  // The second output line when the open of `path` fails for a missing www.
  static std::string failed_open(const std::string& path) {
    return "文件打开失败 open " + path + ": no such file or directory";
  }
  void expect_saved_in(const testsupport::run_result& r, const std::string& file) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", "Crawl: " + k_link}));
    EXPECT_EQ(read_file(file), k_record);
  }
  void expect_source_dir_chosen(const testsupport::run_result& r) {
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", failed_open(k_source_link_file), "Crawl: " + k_link}));
    EXPECT_EQ(read_link_file(), "");
  }
};

TEST_F(ProgramDirTest, ExecutableDirectoryByDefault) {
  expect_saved_in(crawl(), link_file());
}

TEST_F(ProgramDirTest, TempAndTmpUnsetOrEmptyGiveAFullStop) {
  // "." is not in the executable directory: it is chosen.
  expect_saved_in(crawl({"TEMP", "TMP"}), link_file());
  auto r = crawl({"TEMP=", "TMP="});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_link_file(), k_record + k_record);
}

TEST_F(ProgramDirTest, FullStopInTheExecutableDirectoryChoosesTheSourceDirectory) {
  std::filesystem::create_directories(root() + "/bin.v2/www");
  copy_file(exe(), root() + "/bin.v2/crawler");
  testsupport::run_options o;
  o.path = root() + "/bin.v2/crawler";
  auto r = crawl_as(o, {"TEMP", "TMP"});
  expect_source_dir_chosen(r);
  EXPECT_EQ(read_file(root() + "/bin.v2/www/urls.txt"), "");
  // With TEMP elsewhere the executable directory is used again.
  r = crawl_as(o);
  expect_saved_in(r, root() + "/bin.v2/www/urls.txt");
}

TEST_F(ProgramDirTest, EmptyTempLetsTmpDecide) {
  expect_source_dir_chosen(crawl({"TEMP=", "TMP=" + root() + "/bin"}));
  expect_saved_in(crawl({"TEMP=", "TMP=" + root() + "/tmp"}), link_file());
}

TEST_F(ProgramDirTest, MissingTempChoosesTheSourceDirectoryAndTmpIsNotRead) {
  expect_source_dir_chosen(crawl({"TEMP=" + root() + "/no-such-dir", "TMP=" + root() + "/tmp"}));
}

TEST_F(ProgramDirTest, RootAsTempChoosesTheSourceDirectory) {
  expect_source_dir_chosen(crawl({"TEMP=/"}));
}

TEST_F(ProgramDirTest, TempIsFoundAsASubstringNotAsALeadingPath) {
  std::filesystem::create_directory(root() + "/bi");  // "<root>/bi" occurs in "<root>/bin"
  expect_source_dir_chosen(crawl({"TEMP=" + root() + "/bi"}));
}

TEST_F(ProgramDirTest, TempThroughASymbolicLinkIsResolved) {
  std::filesystem::create_directory_symlink(root() + "/bin", root() + "/tmp-link");
  expect_source_dir_chosen(crawl({"TEMP=" + root() + "/tmp-link"}));
}

TEST_F(ProgramDirTest, StartedThroughRelativePaths) {
  testsupport::run_options o;
  o.cwd = root() + "/bin";
  o.path = "./crawler";
  expect_saved_in(crawl_as(o), link_file());
  o.cwd = root();
  o.path = "bin/crawler";
  auto r = crawl_as(o);
  EXPECT_EQ(r.status, 0) << r.err;
  o.cwd = root() + "/tmp";
  o.path = "../bin/./crawler";
  r = crawl_as(o);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_link_file(), k_record + k_record + k_record);
}

TEST_F(ProgramDirTest, RelativeStartWithoutAWorkingDirectoryEndsTheRunAtTheFirstSave) {
  // Started as ../crawler from a directory that is gone: ".." still leads
  // to the executable, but the working directory cannot be had at start.
  std::filesystem::create_directory(root() + "/bin/gone");
  testsupport::run_options o;
  o.cwd = root() + "/bin/gone";
  o.remove_cwd = true;
  o.path = "../crawler";
  auto r = crawl_as(o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Crawl: \n");  // the run ends inside the first save
  EXPECT_EQ(r.err.size() > 20 ? r.err.substr(20) : r.err, "getwd: no such file or directory\n");
  EXPECT_EQ(read_link_file(), "");
}

TEST_F(ProgramDirTest, StartedThroughASymbolicLinkToTheExecutable) {
  std::filesystem::create_directories(root() + "/links/www");
  std::filesystem::create_symlink(exe(), root() + "/links/crawler");
  testsupport::run_options o;
  o.path = root() + "/links/crawler";
  expect_saved_in(crawl_as(o), root() + "/links/www/urls.txt");
  EXPECT_EQ(read_link_file(), "");
}

TEST_F(ProgramDirTest, LinkedDirectoryOnThePathIsResolved) {
  std::filesystem::create_directory_symlink(root() + "/bin", root() + "/bin-link");
  testsupport::run_options o;
  o.path = root() + "/bin-link/crawler";
  // The resolved directory holds the file; with TEMP naming the link's
  // target the substring test sees the resolved text.
  expect_saved_in(crawl_as(o), link_file());
}

TEST_F(ProgramDirTest, ExecutableDirectoryRemovedAfterTheStart) {
  // The start page's answer removes the directory the crawler runs from.
  const std::string bin = root() + "/bin";
  site_->on("/", [bin](const testsupport::http_request&) {
    std::filesystem::remove_all(bin);
    return http_server::page("<a href=/a>a</a>");
  });
  // With a non-empty temporary-directory text the program directory is the
  // empty text, and the link file would be /www/urls.txt.
  ASSERT_FALSE(std::filesystem::exists("/www"));
  auto r = crawl();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", failed_open("/www/urls.txt"), "Crawl: " + k_link}));
}

TEST_F(ProgramDirTest, ExecutableDirectoryRemovedWithAnEmptyTempTextChoosesTheSourceDirectory) {
  const std::string bin = root() + "/bin";
  site_->on("/", [bin](const testsupport::http_request&) {
    std::filesystem::remove_all(bin);
    return http_server::page("<a href=/a>a</a>");
  });
  auto r = crawl({"TEMP=" + root() + "/no-such-dir"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out), (std::vector<std::string>{"Crawl: ", failed_open(k_source_link_file), "Crawl: " + k_link}));
}

}  // namespace
}  // namespace e2e
