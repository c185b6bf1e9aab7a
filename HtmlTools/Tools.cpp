#include "HtmlTools/Tools.h"

#include <new>
#include <string>
#include <utility>

#include "HtmlTools/read_body.h"
#include "HtmlTools/tree_cache.h"
#include "html/parser.h"
#include "output/output.h"

namespace HtmlTools {

void ForEachNode(Node* n, const Visitor& pre, const Visitor& post) {
  // Each visitor is known present or absent for the whole walk: the walk
  // takes the shape the compile-time one takes for that case.
  WalkStack stack;
  auto call = [](const Visitor& v) { return [&v](Node* node) { v(node); }; };
  if (pre && post) {
    ForEachNode(n, call(pre), call(post), stack);
  } else if (pre) {
    ForEachNode(n, call(pre), nullptr, stack);
  } else if (post) {
    ForEachNode(n, nullptr, call(post), stack);
  } else {
    ForEachNode(n, nullptr, nullptr, stack);
  }
}

namespace {

struct page_tools {
  /// Its working memory is kept from page to page; the trees are not.
  html::parser parser;
  tree_cache cache{k_default_reuse_budget};
  body_buffer body;
  ParseCounts counts;
};

page_tools& tools() {
  static page_tools t;
  return t;
}

/// "scheme://host:port" of the final address ("-" for no port): trees are
/// shared only within one origin.
std::string origin_of(const url::url& u) {
  std::string o(u.scheme());
  o.append("://").append(u.hostname()).push_back(':');
  o.append(u.port().empty() ? std::string_view("-") : u.port());
  return o;
}

/// The tree of `bytes`; when memory runs out and trees are kept, they are
/// dropped and the parse is tried once more, so that what fits without
/// reuse fits with it.
std::shared_ptr<const Document> parse_bytes(std::string_view bytes, page_tools& t) {
  try {
    return t.parser.parse(bytes);
  } catch (const std::bad_alloc&) {
    if (t.cache.empty()) throw;
  }
  t.cache.clear();
  ++t.counts.drops;
  return t.parser.parse(bytes);
}

}  // namespace

HtmlResponse GetHtmlResponse(std::string_view url) {
  base::result<http::response> fetched = http::shared_client().get(url);
  if (!fetched) output::fatal(fetched.error().message);
  HtmlResponse page;
  page.resp = std::move(fetched).value();
  if (page.resp.status_code != 200) {
    base::result<void> closed = page.resp.body->close();
    if (!closed) output::fatal(closed.error().message);
    base::result<std::unique_ptr<Document>> parsed = tools().parser.parse(*page.resp.body);
    if (!parsed) output::fatal(parsed.error().message);
    page.tree = std::move(parsed).value();
  } else {
    page_tools& t = tools();
    const bool reuse = t.cache.budget() > 0;
    const std::size_t kept_before = t.cache.size();
    base::result<body_digest> digest = read_body(*page.resp.body, t.body, reuse ? &t.cache : nullptr);
    if (t.cache.size() < kept_before) ++t.counts.drops;  // the buffer's growth needed their room
    if (!digest) output::fatal(digest.error().message);
    const std::string_view bytes = t.body.bytes();
    const std::string origin = reuse ? origin_of(page.resp.request_url) : std::string();
    if (reuse) page.tree = t.cache.find(origin, digest.value(), bytes);
    if (page.tree) {
      ++t.counts.reused;
      t.counts.bytes_reused += bytes.size();
    } else {
      page.tree = parse_bytes(bytes, t);
      ++t.counts.parsed;
      t.counts.bytes_parsed += bytes.size();
      if (reuse) t.cache.keep(origin, digest.value(), bytes, page.tree);
    }
    t.body.reset();
  }
  // The walk takes `Node*`; the tree is read-only all the same (see HtmlResponse).
  page.doc = const_cast<Node*>(page.tree->root());
  return page;
}

void SetReuseBudget(std::size_t bytes) { tools().cache = tree_cache(bytes); }

ParseCounts GetParseCounts() noexcept { return tools().counts; }

}  // namespace HtmlTools
