// Split + resolve + text form over a mix of href values such as pages hold:
// relative paths, absolute addresses, queries, fragments, escapes and
// non-ASCII bytes. Reported as references per second (items/s).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "url/url.h"

namespace {

const std::vector<std::string>& reference_mix() {
  static const std::vector<std::string> mix = {
      "intro.html",
      "../api/reference.html",
      "./images/logo.png",
      "/about/",
      "/search?q=web+crawler&page=2",
      "?sort=date",
      "#section-3",
      "",
      "https://www.example.org/news/2024/article-123.html",
      "http://example.net/index.php?id=42&lang=en",
      "//cdn.example.com/static/app.js",
      "mailto:webmaster@example.com",
      "javascript:void(0)",
      "docs/user%20guide.pdf",
      "caf\xC3\xA9/men\xC3\xBC.html",
      "page name with spaces.html",
      "https://user:pass@intranet.example.com:8443/private/",
      "../../a/./b/../c/d.html#frag",
      "/wiki/Stra%C3%9Fe",
      "https://[2001:db8::1]:8080/status",
  };
  return mix;
}

void bm_resolve_reference(benchmark::State& state) {
  const auto base = url::split("https://www.example.com/docs/guide/index.html?lang=en");
  const auto& mix = reference_mix();
  std::size_t bytes = 0;
  for (const auto& r : mix) bytes += r.size();
  for (auto _ : state) {
    for (const auto& ref : mix) {
      auto link = url::resolve_reference(*base, ref);
      benchmark::DoNotOptimize(link);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * mix.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(bm_resolve_reference);

// The HTTP client's road: split an owned url, resolve, write the text.
void bm_split_resolve_text(benchmark::State& state) {
  const auto base = url::split("https://www.example.com/docs/guide/index.html?lang=en");
  const auto& mix = reference_mix();
  for (auto _ : state) {
    for (const auto& ref : mix) {
      auto r = url::split(ref);
      std::string text = url::resolve(*base, *r).text();
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * mix.size()));
}
BENCHMARK(bm_split_resolve_text);

}  // namespace
