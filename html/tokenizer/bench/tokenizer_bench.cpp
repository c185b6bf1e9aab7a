// Tokenizer throughput over synthetic pages (bytes per second of input).

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "document_texts.h"
#include "html/document.h"
#include "html/tokenizer.h"

namespace {

// A page shaped like a typical article or listing: navigation links, text
// paragraphs with some references, an inline script and style, comments.
std::string synthetic_page(std::size_t target_size) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>Synthetic page &amp; friends</title>"
      "<link rel=\"stylesheet\" href=\"/static/site.css?v=3\">"
      "<style>body { margin: 0 } .nav > a { color: #333 }</style>"
      "<script>var data = {a: 1, b: \"</div>\"}; if (a < b) { run(); }</script></head>\n<body>\n";
  for (std::size_t i = 0; page.size() < target_size; ++i) {
    const std::string n = std::to_string(i);
    page.append("<div class=\"item item-").append(n).append("\" id=\"i").append(n);
    page.append("\" data-index=").append(n).append(">\n");
    page.append("  <a href=\"/articles/").append(n).append("/some-long-slug-text?ref=home&amp;page=").append(n);
    page.append("\" class=\"link\" title=\"Article number ").append(n).append("\">Article ").append(n);
    page.append("</a>\n");
    page += "  <p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor "
            "incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam &mdash; quis "
            "nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat.</p>\n";
    page.append("  <!-- item ").append(n).append(" -->\n  <img src=\"/img/").append(n);
    page.append(".png\" alt=\"\" width=100 height=80><br/>\n");
    page += "</div>\n";
  }
  page += "</body></html>\n";
  return page;
}

// `start` and `element` as a tree builder leaves them after the start tag
// of a raw-text element.
void run(benchmark::State& state, const std::string& page,
         html::tokenizer_state start = html::tokenizer_state::data, std::string_view element = {}) {
  std::size_t tokens = 0;
  for (auto _ : state) {
    html::Document doc;
    html::detail::document_texts texts(doc);
    html::tokenizer tok(page, texts);
    tok.switch_to(start);
    if (!element.empty()) tok.set_last_start_tag(element);
    for (html::token t = tok.next(); t.type != html::token_type::end_of_file; t = tok.next()) ++tokens;
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void bm_synthetic_page(benchmark::State& state) {
  static const std::string page = synthetic_page(4u << 20);
  run(state, page);
}
BENCHMARK(bm_synthetic_page)->Unit(benchmark::kMillisecond);

// Mostly text: the data state's bulk scan dominates.
void bm_text_page(benchmark::State& state) {
  static const std::string page = [] {
    std::string p;
    while (p.size() < (4u << 20)) {
      p += "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore "
           "et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut "
           "aliquip ex ea commodo consequat. Duis aute irure dolor in reprehenderit in voluptate velit esse.</p>\n";
    }
    return p;
  }();
  run(state, page);
}
BENCHMARK(bm_text_page)->Unit(benchmark::kMillisecond);

// One long inline script: comparisons, markup in strings, an escaped and a
// double-escaped part, end tags that do not end it.
void bm_script_text(benchmark::State& state) {
  static const std::string page = [] {
    std::string p;
    while (p.size() < (4u << 20)) {
      p += "if (a < b && c-- > 0) { html += '<div class=\"x\">' + n + '</div>'; }\n"
           "<!-- document.write('<script>var q = 1 - -2;</script>'); -- -->\n"
           "for (var i = 0; i < list.length; i++) { total += list[i] <= 0 ? -list[i] : list[i]; }\n";
    }
    return p + "</script>";
  }();
  run(state, page, html::tokenizer_state::script_data, "script");
}
BENCHMARK(bm_script_text)->Unit(benchmark::kMillisecond);

// One long textarea: text with references, less-than signs and end tags of
// other elements.
void bm_rcdata_text(benchmark::State& state) {
  static const std::string page = [] {
    std::string p;
    while (p.size() < (4u << 20)) {
      p += "Fish &amp; chips &lt;b&gt; for 2 < 3 people</b> &#x263A; and </text> more text\r\n";
    }
    return p + "</textarea>";
  }();
  run(state, page, html::tokenizer_state::rcdata, "textarea");
}
BENCHMARK(bm_rcdata_text)->Unit(benchmark::kMillisecond);

// Many DOCTYPEs with both identifiers, in both quotes.
void bm_doctypes(benchmark::State& state) {
  static const std::string page = [] {
    std::string p;
    while (p.size() < (1u << 20)) {
      p += "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
           "'http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd'>\n";
    }
    return p;
  }();
  run(state, page);
}
BENCHMARK(bm_doctypes)->Unit(benchmark::kMillisecond);

}  // namespace
