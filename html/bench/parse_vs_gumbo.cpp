// Parse plus walk, our parser against gumbo on the same inputs in the same
// run: throughput in MB/s of input and peak memory per input byte, one table.
//
//   html_parse_vs_gumbo [CORPUS_DIR] [--min-seconds S] [--worst N]
//                       [--corpus-only] [--ours-only] [--only TEXT]
//
// The listing also gives, for each page, the input plus the bare size of our
// tree's nodes and attribute arrays per input byte: the floor of our peak.
// --corpus-only skips the synthetic cases, --ours-only the gumbo runs, and
// --only TEXT every input whose name lacks TEXT (for profiling). --worst N also lists, per parser, the N corpus pages with the highest
// peak per input byte.
// CORPUS_DIR holds the real pages (html/bench/make_corpus builds it); every
// *.html file below it is one input. The synthetic cases always run.
//
// One measurement is parse, then an iterative pre-order walk of every node
// counting `a` elements with an `href` (what link collection does), then
// freeing the tree. Peak memory is the largest live heap plus committed
// arena memory during that, over what was live before it: for us the
// document's arena (which holds the copied input; committed, whether touched
// or not) and the parser's heap scratch; for gumbo its allocations through
// GumboOptions plus the input buffer, which its tree points into.
#include <gumbo.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/alloc_counter.h"
#include "html/detail/arena_counters.h"
#include "html/parser.h"
#include "synthetic_inputs.h"

namespace {

using clock_type = std::chrono::steady_clock;
using testsupport::counted_alloc;
using testsupport::counted_free;

std::size_t walk_ours(const html::Node* root) {
  std::size_t links = 0;
  const html::Node* n = root;
  // Pre-order through the links alone: down to the first child, else to the
  // next sibling of the nearest ancestor that has one.
  while (n) {
    if (n->Type == html::NodeType::ElementNode && n->Data == "a" && n->Namespace.empty()) {
      for (const html::Attribute& a : n->Attr) {
        if (a.Namespace.empty() && a.Key == "href") {
          ++links;
          break;
        }
      }
    }
    if (n->FirstChild) {
      n = n->FirstChild;
      continue;
    }
    while (n && !n->NextSibling) n = n->Parent;
    if (n) n = n->NextSibling;
  }
  return links;
}

// Hands out the input in pieces of the size a network body comes in, so
// that the parse grows its input buffer as it does for a fetched page.
class chunked_reader final : public base::reader {
 public:
  explicit chunked_reader(std::string_view in) : in_(in) {}
  base::read_result read(char* buf, std::size_t cap) noexcept override {
    constexpr std::size_t k_chunk = std::size_t{16} * 1024;
    std::size_t n = std::min({cap, k_chunk, in_.size()});
    std::memcpy(buf, in_.data(), n);
    in_.remove_prefix(n);
    return {n, in_.empty() ? base::read_result::status::eof : base::read_result::status::ok, {}};
  }

 private:
  std::string_view in_;
};

std::size_t run_ours(std::string_view input) {
  // One parser for the run, as a crawler keeps one from page to page.
  thread_local html::parser parser;
  chunked_reader body(input);
  auto doc = parser.parse(body);
  if (!doc) {
    std::fprintf(stderr, "parse failed\n");
    std::exit(1);
  }
  return walk_ours((*doc)->root());
}

void* gumbo_alloc(void*, std::size_t n) { return counted_alloc(n, 0); }
void gumbo_free(void*, void* p) { counted_free(p); }

GumboOptions gumbo_options() {
  GumboOptions o = kGumboDefaultOptions;
  o.allocator = gumbo_alloc;
  o.deallocator = gumbo_free;
  o.max_errors = 0;  // we record no parse errors either
  return o;
}

std::size_t walk_gumbo(const GumboNode* root) {
  std::size_t links = 0;
  std::vector<const GumboNode*> stack{root};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    const GumboVector* children = nullptr;
    if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) {
      const GumboElement& e = n->v.element;
      if (e.tag == GUMBO_TAG_A && e.tag_namespace == GUMBO_NAMESPACE_HTML &&
          gumbo_get_attribute(&e.attributes, "href")) {
        ++links;
      }
      children = &e.children;
    } else if (n->type == GUMBO_NODE_DOCUMENT) {
      children = &n->v.document.children;
    }
    if (!children) continue;
    for (unsigned i = children->length; i > 0; --i) {
      stack.push_back(static_cast<const GumboNode*>(children->data[i - 1]));
    }
  }
  return links;
}

std::size_t run_gumbo(std::string_view input) {
  GumboOptions o = gumbo_options();
  GumboOutput* out = gumbo_parse_with_options(&o, input.data(), input.size());
  std::size_t links = walk_gumbo(out->document);
  gumbo_destroy_output(&o, out);
  return links;
}

struct measurement {
  double seconds = 0;        // per run
  double peak_per_byte = 0;  // peak memory growth / input bytes, worst input
  std::vector<double> per_input;  // peak memory growth / input bytes, each input
  std::size_t links = 0;
};

// Runs `f` on a thread with a large stack: gumbo frees a tree depth-first
// by recursion, which a million nested elements would overflow otherwise.
void on_big_stack(const std::function<void()>& f) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{2} << 30);
  pthread_t th;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  if (pthread_create(&th, &attr, body, const_cast<std::function<void()>*>(&f)) != 0) {
    std::fprintf(stderr, "cannot start a worker thread\n");
    std::exit(1);
  }
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
}

// Peak memory per input byte of each input, one untimed run each.
void measure_memory(const std::vector<std::string>& inputs, std::size_t (*run)(std::string_view),
                    bool input_held_by_caller, measurement& m) {
  for (const std::string& in : inputs) {
    std::size_t before = testsupport::live_bytes();
    testsupport::reset_peak();
    m.links += run(in);
    std::size_t peak = testsupport::peak_bytes() - before + (input_held_by_caller ? in.size() : 0);
    m.per_input.push_back(static_cast<double>(peak) / static_cast<double>(in.size()));
    m.peak_per_byte = std::max(m.peak_per_byte, m.per_input.back());
  }
}

double seconds_of(std::size_t (*run)(std::string_view), const std::vector<std::string>& inputs) {
  auto start = clock_type::now();
  for (const std::string& in : inputs) (void)run(in);
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Timing: rounds until `min_seconds` have passed (at least `min_rounds`, at
// most `max_rounds`); a round runs every input through our parser, then
// every input through gumbo, so that a load burst on a shared machine hits
// both alike. A series' time is its best round.
void measure_time(const std::vector<std::string>& inputs, measurement& ours, measurement* gumbo,
                  double min_seconds, int min_rounds, int max_rounds) {
  ours.seconds = 1e300;
  if (gumbo) gumbo->seconds = 1e300;
  auto start = clock_type::now();
  for (int round = 0; round < max_rounds; ++round) {
    ours.seconds = std::min(ours.seconds, seconds_of(run_ours, inputs));
    if (gumbo) gumbo->seconds = std::min(gumbo->seconds, seconds_of(run_gumbo, inputs));
    double elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
    if (round + 1 >= min_rounds && elapsed >= min_seconds) break;
  }
}

struct row {
  std::string name;
  std::size_t bytes = 0;
  measurement ours;
  measurement gumbo;
  bool gumbo_run = true;
};

struct page {
  std::string name;
  std::string bytes;
};

std::vector<page> read_corpus(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ".html") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<page> pages;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    if (!s.str().empty()) pages.push_back({std::filesystem::relative(f, dir).string(), std::move(s).str()});
  }
  return pages;
}

double mb_per_s(std::size_t bytes, double seconds) { return static_cast<double>(bytes) / seconds / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  std::string corpus_dir;
  double min_seconds = 1.0;
  std::size_t worst = 0;
  bool corpus_only = false;
  bool ours_only = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--min-seconds" && i + 1 < argc) {
      min_seconds = std::atof(argv[++i]);
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--ours-only") {
      ours_only = true;
    } else if (a == "--corpus-only") {
      corpus_only = true;
    } else if (a == "--worst" && i + 1 < argc) {
      worst = static_cast<std::size_t>(std::atoi(argv[++i]));
    } else {
      corpus_dir = a;
    }
  }
  // Arena commits count as allocations, releases as frees.
  html::set_arena_commit_observer([](std::ptrdiff_t delta) noexcept { testsupport::count_external(delta); });
  std::printf("record: sizeof(Node) %zu, sizeof(Attribute) %zu\n", sizeof(html::Node), sizeof(html::Attribute));
  // Bounds every series: the quadratic cases of a peer must not run for hours.
  constexpr int k_max_rounds = 1000;
  // Best of at least three runs per input.
  constexpr int k_min_rounds = 3;

  std::vector<row> rows;
  auto add = [&](std::string name, const std::vector<std::string>& inputs, bool run_gumbo_too) {
    if (name.find(only) == std::string::npos) return;
    row r;
    r.name = std::move(name);
    for (const auto& in : inputs) r.bytes += in.size();
    r.gumbo_run = run_gumbo_too && !ours_only;
    on_big_stack([&] {
      measure_memory(inputs, run_ours, false, r.ours);
      if (r.gumbo_run) measure_memory(inputs, run_gumbo, true, r.gumbo);
      measure_time(inputs, r.ours, r.gumbo_run ? &r.gumbo : nullptr, min_seconds, k_min_rounds, k_max_rounds);
    });
    if (r.gumbo_run && r.ours.links != r.gumbo.links) {
      std::fprintf(stderr, "%s: link counts differ: ours %zu, gumbo %zu\n", r.name.c_str(), r.ours.links,
                   r.gumbo.links);
    }
    rows.push_back(std::move(r));
  };

  std::vector<page> pages;
  if (!corpus_dir.empty()) {
    pages = read_corpus(corpus_dir);
    if (pages.empty()) {
      std::fprintf(stderr, "no .html files under %s\n", corpus_dir.c_str());
      return 1;
    }
    std::vector<std::string> inputs;
    inputs.reserve(pages.size());
    for (const page& p : pages) inputs.push_back(p.bytes);
    add("corpus (" + std::to_string(pages.size()) + " pages)", inputs, true);
  }
  // What the tree's records alone take per input byte, besides the input
  // itself: the least any arena layout can reach with this record.
  auto record_floor = [](const std::string& in) {
    auto doc = html::parse(in);
    std::size_t nodes = 0;
    std::size_t attrs = 0;
    std::size_t lists = 0;  // each non-empty list has its count in front
    const html::Node* n = doc->root();
    while (n) {
      ++nodes;
      attrs += n->Attr.size();
      lists += n->Attr.empty() ? 0 : 1;
      if (n->FirstChild) {
        n = n->FirstChild;
        continue;
      }
      while (n && !n->NextSibling) n = n->Parent;
      if (n) n = n->NextSibling;
    }
    double bytes = static_cast<double>(in.size());
    return (bytes + static_cast<double>(nodes * sizeof(html::Node) + attrs * sizeof(html::Attribute) +
                                        lists * html::k_record_unit)) /
           bytes;
  };
  auto list_worst = [&](const char* who, const std::vector<double>& per_page, bool with_floor) {
    std::vector<std::size_t> order(per_page.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return per_page[a] > per_page[b]; });
    for (std::size_t k = 0; k < std::min(worst, order.size()); ++k) {
      const page& p = pages[order[k]];
      std::printf("%s worst %zu: %.2f B/B  %zu bytes  %s", who, k + 1, per_page[order[k]], p.bytes.size(),
                  p.name.c_str());
      if (with_floor) std::printf("  (input plus our nodes and attributes: %.2f B/B)", record_floor(p.bytes));
      std::printf("\n");
    }
  };
  if (worst > 0 && !pages.empty() && !rows.empty() && rows[0].ours.per_input.size() == pages.size()) {
    list_worst("ours", rows[0].ours.per_input, true);
    if (rows[0].gumbo_run) list_worst("gumbo", rows[0].gumbo.per_input, false);
  }
  if (corpus_only) {
    rows.erase(rows.begin() + (rows.empty() ? 0 : 1), rows.end());
  }
  namespace syn = html::bench::synthetic;
  if (!corpus_only) {
  // Gumbo's scope checks walk the whole stack of open elements (a minute
  // for 100,000 levels), so it runs on the 10,000 case only.
  add("nested div x10000", {syn::nested_divs(10'000)}, true);
  add("nested div x100000", {syn::nested_divs(100'000)}, false);
  add("nested div x1000000", {syn::nested_divs(1'000'000)}, false);
  add("200000 links", {syn::many_links(200'000)}, true);
  add("attr char refs", {syn::reference_attributes(20'000)}, true);
  add("200000 distinct <b>", {syn::distinct_formatting(200'000)}, false);
  }

  std::printf("%-26s %10s %9s %9s %7s %9s %9s %8s\n", "input", "bytes", "ours MB/s", "gumbo MB/s", "ratio",
              "ours B/B", "gumbo B/B", "links");
  for (const row& r : rows) {
    double ours = mb_per_s(r.bytes, r.ours.seconds);
    if (r.gumbo_run) {
      double gumbo = mb_per_s(r.bytes, r.gumbo.seconds);
      std::printf("%-26s %10zu %9.1f %10.1f %6.1fx %9.2f %9.2f %8zu\n", r.name.c_str(), r.bytes, ours, gumbo,
                  ours / gumbo, r.ours.peak_per_byte, r.gumbo.peak_per_byte, r.ours.links);
    } else {
      std::printf("%-26s %10zu %9.1f %10s %7s %9.2f %9s %8zu\n", r.name.c_str(), r.bytes, ours, "-", "-",
                  r.ours.peak_per_byte, "-", r.ours.links);
    }
  }
  for (const row& r : rows) {
    std::printf("%s: ours %.2f ms per run%s\n", r.name.c_str(), r.ours.seconds * 1e3,
                r.gumbo_run ? (", gumbo " + std::to_string(r.gumbo.seconds * 1e3) + " ms").c_str() : "");
  }
  return 0;
}
