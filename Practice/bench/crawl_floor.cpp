// The crawl benchmark's floor: the CPU time a crawl cannot do without
// beyond fetching, measured on the pages and links of one real crawl.
//
//   bench_crawl_floor WWW_DIR ORIGIN ADDRESSES LINKS SCRATCH
//
// ADDRESSES holds one requested address a line (ORIGIN followed by a path,
// a fragment allowed); each is read from WWW_DIR ("/" is /index.html) and
// parsed with the crawler's parser, the document freed again. LINKS holds
// one saved link a line (CR LF ended, as the link file); each is appended
// to SCRATCH with one write call. Only the parses and the writes are timed
// (process CPU time, user and system); reading the inputs is not. Prints
//   parse CPU_SECONDS PAGES BYTES
//   write CPU_SECONDS LINKS

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "html/parser.h"

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool read_file(const std::string& path, std::string& into) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  into.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

/// The file below `www` that `address` (ORIGIN + path) names.
std::string page_file(const std::string& www, const std::string& origin, std::string address) {
  if (address.compare(0, origin.size(), origin) == 0) address.erase(0, origin.size());
  std::size_t cut = address.find_first_of("#?");
  if (cut != std::string::npos) address.resize(cut);
  if (address.empty() || address.back() == '/') address += "index.html";
  return www + address;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: bench_crawl_floor WWW_DIR ORIGIN ADDRESSES LINKS SCRATCH\n");
    return 2;
  }
  const std::string www = argv[1], origin = argv[2];

  std::ifstream addresses(argv[3]);
  if (!addresses) {
    std::fprintf(stderr, "bench_crawl_floor: cannot read %s\n", argv[3]);
    return 1;
  }
  double parse_cpu = 0;
  long pages = 0;
  long long bytes = 0;
  std::string address, page;
  while (std::getline(addresses, address)) {
    const std::string path = page_file(www, origin, address);
    if (!read_file(path, page)) {
      std::fprintf(stderr, "bench_crawl_floor: cannot read %s (for %s)\n", path.c_str(), address.c_str());
      return 1;
    }
    const double t0 = cpu_seconds();
    {
      std::unique_ptr<html::Document> doc = html::parse(page);
      if (!doc) return 1;
    }
    parse_cpu += cpu_seconds() - t0;
    ++pages;
    bytes += static_cast<long long>(page.size());
  }

  std::ifstream link_file(argv[4], std::ios::binary);
  if (!link_file) {
    std::fprintf(stderr, "bench_crawl_floor: cannot read %s\n", argv[4]);
    return 1;
  }
  std::vector<std::string> links;
  for (std::string line; std::getline(link_file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    links.push_back(line + "\r\n");
  }
  int fd = ::open(argv[5], O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(argv[5]);
    return 1;
  }
  const double t0 = cpu_seconds();
  for (const std::string& l : links) {
    if (::write(fd, l.data(), l.size()) != static_cast<ssize_t>(l.size())) {
      std::perror("write");
      return 1;
    }
  }
  const double write_cpu = cpu_seconds() - t0;
  ::close(fd);

  std::printf("parse %.6f %ld %lld\n", parse_cpu, pages, bytes);
  std::printf("write %.6f %zu\n", write_cpu, links.size());
  return 0;
}
