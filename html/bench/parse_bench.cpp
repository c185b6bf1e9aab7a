// Whole-document parse throughput: an ordinary link-heavy page, and the
// shapes that a naive open-element stack would make quadratic.
#include <benchmark/benchmark.h>

#include <string>

#include "html/parser.h"

namespace {

// The li and td elements are left unclosed, so the parser has to supply their ends, and each href
// holds a character reference to decode.
std::string link_page() {
  std::string s = "<!DOCTYPE html><html><head><title>t</title><style>p{}</style></head><body>";
  for (int i = 0; i < 2000; ++i) {
    s += "<div class=row><p>Item " + std::to_string(i) + " <a href='/items/" + std::to_string(i) +
         "?q=1&amp;r=2'><b>link</b> text</a></p><ul><li>x<li>y</ul></div>\n";
  }
  s += "<table><tr><td>a<td>b</table></body></html>";
  return s;
}

std::string repeated(std::string_view piece, int n) {
  std::string s;
  s.reserve(piece.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) s += piece;
  return s;
}

void run(benchmark::State& state, const std::string& input) {
  // The input is built before the loop and stays untimed; doc dies at the end of each pass, so
  // freeing the tree is timed too.
  for (auto _ : state) {
    auto doc = html::parse(input);
    benchmark::DoNotOptimize(doc->root()->FirstChild);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

void BM_parse_link_page(benchmark::State& state) { run(state, link_page()); }
BENCHMARK(BM_parse_link_page);

// The same page through one parser that keeps its working memory, as a
// crawler parses page after page.
void BM_parse_link_page_reused_parser(benchmark::State& state) {
  const std::string input = link_page();
  html::parser parser;
  for (auto _ : state) {
    auto doc = parser.parse(input);
    benchmark::DoNotOptimize(doc->root()->FirstChild);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_parse_link_page_reused_parser);

void BM_parse_nested_divs(benchmark::State& state) {
  run(state, repeated("<div>", static_cast<int>(state.range(0))));
}
// With linear parsing both sizes give similar bytes per second; quadratic work would cut the rate
// about tenfold at the larger one.
BENCHMARK(BM_parse_nested_divs)->Arg(100'000)->Arg(1'000'000);

void BM_parse_nested_list_items(benchmark::State& state) {
  // In HTML parsing an li start tag searches the open elements for an earlier li, and a div does
  // not stop that search.
  run(state, repeated("<div><li>", static_cast<int>(state.range(0))));
}
BENCHMARK(BM_parse_nested_list_items)->Arg(100'000);

}  // namespace
