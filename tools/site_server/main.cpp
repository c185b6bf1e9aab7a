// site-server: serves a directory of pages on 127.0.0.1 for the demo and
// for manual runs of the crawler.
//
//   site-server DIR [PORT]
//
// Prints "http://127.0.0.1:PORT/" on its first line once it listens (PORT 0
// or none picks a free port), then serves until SIGINT or SIGTERM. In the
// pages, the text {{ORIGIN}} stands for "http://127.0.0.1:PORT", so a site
// can hold absolute links to itself. A directory answers with its
// index.html, a directory without a trailing "/" with a 301 to it. The file
// DIR/_redirects lists further redirects, one "TARGET STATUS LOCATION" a line.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/server/http_server.h"

namespace {

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: site-server DIR [PORT]\n");
    return 2;
  }
  std::filesystem::path root = std::filesystem::absolute(argv[1]);
  if (!std::filesystem::is_directory(root)) {
    std::fprintf(stderr, "site-server: %s is not a directory\n", argv[1]);
    return 2;
  }
  const std::uint16_t port = argc == 3 ? static_cast<std::uint16_t>(std::atoi(argv[2])) : 0;

  std::map<std::string, std::pair<int, std::string>> redirects;
  std::ifstream list(root / "_redirects");
  for (std::string target, location; list >> target;) {
    int status = 0;
    list >> status >> location;
    redirects[target] = {status, location};
  }

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // served threads inherit the mask

  // Before the first request: nobody knows the port until it is printed.
  testsupport::http_server server(port);
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  server.otherwise([&](const testsupport::http_request& req) {
    std::string path = req.target.substr(0, req.target.find('?'));
    if (auto r = redirects.find(path); r != redirects.end())
      return testsupport::http_server::redirect(r->second.first, r->second.second);
    std::filesystem::path file = root / std::filesystem::path(path).relative_path();
    std::string rel = std::filesystem::relative(file, root).string();
    if (path.find("..") != std::string::npos || rel.starts_with(".."))
      return testsupport::http_server::page("<html><body>not found</body></html>", 404);
    if (std::filesystem::is_directory(file)) {
      if (!path.ends_with("/")) return testsupport::http_server::redirect(301, path + "/");
      file /= "index.html";
    }
    if (!std::filesystem::is_regular_file(file))
      return testsupport::http_server::page("<html><body><h1>404</h1><a href=\"/\">home</a></body></html>", 404);
    std::string body = read_all(file);
    replace_all(body, "{{ORIGIN}}", origin);
    return testsupport::http_server::page(body);
  });
  std::printf("%s/\n", origin.c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
