// Fetches one address under an address-space limit and prints what came of
// it, for the memory-limit tests. A process of its own, started afresh: in
// a forked child malloc may keep using a heap reserved by the parent, whose
// reserved room it grows into without adding to the address space, so the
// limit would not see it.
//
// Usage: limited_fetch HEADROOM ADDRESS — the address space may grow by
// HEADROOM bytes past its size at the start. Prints "STATUS BODY|FAILURE"
// (the body read in whole socket reads, and its read failure if any), the
// fetch's failure, or "out of memory" (exit 1) when std::bad_alloc ended it,
// as the crawler's entry point does.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "http/client.h"

namespace {

std::size_t address_space_now() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long pages = 0;
  if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
  std::fclose(f);
  return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::string fetch(const std::string& address) {
  http::client c;
  auto got = c.get(address);
  if (!got) return got.error().message;
  std::string out = std::to_string(got->status_code) + " ";
  std::string buf(std::size_t{16} * 1024, '\0');
  // Bounded: the tests' bodies end, fail or run out of memory long before.
  for (int calls = 0; calls < 1'000'000; ++calls) {
    auto r = got->body->read(buf.data(), buf.size());
    out.append(buf.data(), r.n);
    if (r.st == base::read_result::status::eof) return out + "|";
    if (r.st == base::read_result::status::failed) return out + "|" + r.err.message;
  }
  return out + "|no end";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const rlim_t limit = address_space_now() + std::strtoull(argv[1], nullptr, 10);
  rlimit lim{limit, limit};
  if (::setrlimit(RLIMIT_AS, &lim) != 0) return 2;
  try {
    const std::string out = fetch(argv[2]);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  } catch (const std::bad_alloc&) {
    std::fputs("out of memory", stdout);
    return 1;
  }
}
