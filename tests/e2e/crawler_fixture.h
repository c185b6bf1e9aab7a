#pragma once
// What every end-to-end test of the crawler needs: a private network with
// the test site on the crawler's built-in start address, and a fresh
// directory tree holding a copy of the crawler with its www folder.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/server/http_server.h"
#include "../support/run.h"

namespace e2e {

/// The port of the start address the test crawler is built with.
constexpr std::uint16_t k_site_port = 48080;
/// "http://127.0.0.1:48080" — the start address without its "/". Inline, so
/// that other files' constants built from it are initialised after it.
inline const std::string k_site = "http://127.0.0.1:" + std::to_string(k_site_port);

class CrawlerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Runs the crawler copy at `exe()`; `extra_env` entries are added to (or
  /// override) the default environment of TEMP=<root>/tmp and a plain PATH.
  testsupport::run_result crawl(const std::vector<std::string>& extra_env = {});
  /// The same with every detail of the start under the test's control.
  testsupport::run_result crawl_as(testsupport::run_options o, const std::vector<std::string>& extra_env = {});
  /// The default environment with `extra_env` added or overriding; an entry
  /// "NAME" without "=" removes NAME.
  [[nodiscard]] std::vector<std::string> environment(const std::vector<std::string>& extra_env) const;

  /// The link file of the default layout.
  [[nodiscard]] std::string link_file() const { return root_ + "/bin/www/urls.txt"; }
  [[nodiscard]] std::string read_link_file() const;

  [[nodiscard]] const std::string& root() const { return root_; }
  [[nodiscard]] std::string exe() const { return root_ + "/bin/crawler"; }

  std::unique_ptr<testsupport::http_server> site_;
  std::string root_;  // a fresh temporary directory for this test
};

/// A small HTML page with one `a` element per href, in order.
std::string page_with(const std::vector<std::string>& hrefs);
/// The message of the one log line on standard error, without its time stamp.
std::string log_message(const std::string& err);

/// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::string& path);
/// Copies a file with its mode bits.
void copy_file(const std::string& from, const std::string& to);

}  // namespace e2e
