#include "crawler_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/netns.h"

namespace e2e {

namespace {
bool g_in_private_network = false;
}

std::string page_with(const std::vector<std::string>& hrefs) {
  std::string html = "<!DOCTYPE html><html><head><title>t</title></head><body>\n";
  for (const std::string& h : hrefs) html += "<p><a href=\"" + h + "\">x</a></p>\n";
  return html + "</body></html>\n";
}

std::string log_message(const std::string& err) {
  // The first 20 characters are dropped as the time stamp without checking them. Shorter text
  // comes back marked, so a failed comparison shows what was received.
  if (err.size() < 20) return "(no log line: " + err + ")";
  return err.substr(20);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void copy_file(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

void CrawlerTest::SetUp() {
  if (!g_in_private_network) {
    testsupport::enter_private_network();
    g_in_private_network = true;
  }
  // A writable array, because mkdtemp replaces the X's in place.
  char templ[] = "/tmp/crawler-e2e-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  root_ = templ;
  std::filesystem::create_directories(root_ + "/bin/www");
  std::filesystem::create_directories(root_ + "/tmp");
  copy_file(CRAWLER_E2E_BINARY, exe());
  site_ = std::make_unique<testsupport::http_server>(k_site_port);
}

void CrawlerTest::TearDown() {
  site_.reset();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::vector<std::string> CrawlerTest::environment(const std::vector<std::string>& extra_env) const {
  std::vector<std::string> env{"PATH=/usr/bin:/bin", "TEMP=" + root_ + "/tmp"};
  for (const std::string& e : extra_env) {
    std::size_t eq = e.find('=');
    std::string name = (eq == std::string::npos ? e : e.substr(0, eq)) + "=";
    // The "=" is part of the match, so changing TEMP leaves a name such as TEMPDIR alone.
    // "TEMP=/x" replaces the default entry, plain "TEMP" just removes it, and for a repeated name
    // the last entry wins.
    std::erase_if(env, [&](const std::string& have) { return have.starts_with(name); });
    if (eq != std::string::npos) env.push_back(e);
  }
  return env;
}

testsupport::run_result CrawlerTest::crawl(const std::vector<std::string>& extra_env) {
  testsupport::run_options o;
  o.path = exe();
  return crawl_as(o, extra_env);
}

testsupport::run_result CrawlerTest::crawl_as(testsupport::run_options o, const std::vector<std::string>& extra_env) {
  o.env = environment(extra_env);
  return testsupport::run(o);
}

std::string CrawlerTest::read_link_file() const { return read_file(link_file()); }

}  // namespace e2e
