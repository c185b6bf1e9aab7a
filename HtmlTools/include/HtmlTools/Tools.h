#pragma once
/// \file
/// The page tools: fetch a page and parse it into a document tree
/// (`GetHtmlResponse`), and walk such a tree with visitors (`ForEachNode`).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "html/document.h"
#include "http/client.h"

namespace HtmlTools {

// The document record, under the names the page tools use.
using html::Attribute;
using html::Document;
using html::Node;
using html::NodeType;
inline constexpr NodeType ErrorNode = NodeType::ErrorNode;
inline constexpr NodeType TextNode = NodeType::TextNode;
inline constexpr NodeType DocumentNode = NodeType::DocumentNode;
inline constexpr NodeType ElementNode = NodeType::ElementNode;
inline constexpr NodeType CommentNode = NodeType::CommentNode;
inline constexpr NodeType DoctypeNode = NodeType::DoctypeNode;
inline constexpr NodeType RawNode = NodeType::RawNode;

/// A visitor: called with one node; may carry state; an empty one is absent.
using Visitor = std::function<void(Node*)>;

/// One node whose walk is under way, and what is left of it.
struct WalkFrame {
  enum class stage : std::uint8_t { descend, next_sibling, post_visit };
  Node* node;
  stage left;
};

/// The memory of a walk, kept by the caller between walks so that walking
/// one document after another allocates nothing once it has grown. Any
/// contents are dropped when a walk starts; one walk at a time per stack.
using WalkStack = std::vector<WalkFrame>;

/// Walks from `n`: `pre(n)`, then the walk from `n`'s first child (taken
/// after `pre` returned), then the walk from `n`'s next sibling (taken after
/// the child walk ended), then `post(n)`. `n` may be null (no call).
///
/// Iterative: the call depth does not grow with the tree; with a `post`
/// visitor the pending post-visits of a sibling chain are kept on the heap.
/// An exception from a visitor leaves the walk at once.
void ForEachNode(Node* n, const Visitor& pre, const Visitor& post);

/// The same walk with visitors known at compile time: `pre` and `post` are
/// callables taking `Node*`, or `nullptr` for an absent one (fixed here,
/// not tested per node). The frames live in `stack`. Throws what a visitor
/// throws, and `std::bad_alloc` when the stack cannot grow.
template <class Pre, class Post>
void ForEachNode(Node* n, Pre&& pre, Post&& post, WalkStack& stack) {
  constexpr bool has_pre = !std::is_same_v<std::remove_cvref_t<Pre>, std::nullptr_t>;
  constexpr bool has_post = !std::is_same_v<std::remove_cvref_t<Post>, std::nullptr_t>;
  using stage = WalkFrame::stage;
  stack.clear();
  if (n == nullptr) return;
  stack.push_back({n, stage::descend});
  while (!stack.empty()) {
    WalkFrame& top = stack.back();
    switch (top.left) {
      case stage::descend: {
        top.left = stage::next_sibling;
        if constexpr (has_pre) pre(top.node);
        // The first child is read only now: a pre-visitor may have added it.
        Node* child = stack.back().node->FirstChild;
        if (child != nullptr) stack.push_back({child, stage::descend});
        break;
      }
      case stage::next_sibling: {
        top.left = stage::post_visit;
        Node* next = top.node->NextSibling;
        if (next == nullptr) break;
        if constexpr (!has_post) {
          // Nothing waits for this node any more: reuse its frame, so a long
          // sibling chain costs no stack.
          top = {next, stage::descend};
        } else {
          stack.push_back({next, stage::descend});
        }
        break;
      }
      case stage::post_visit: {
        Node* done = top.node;
        stack.pop_back();
        if constexpr (has_post) post(done);
        break;
      }
    }
  }
}

/// What `GetHtmlResponse` returns: the tree (owner of every node), its
/// root, and the response of the fetch, whose request address is the base
/// for the page's links.
///
/// The tree may be shared: a page whose body is byte-identical to one
/// parsed a short while before, from the same scheme, host and port, gets
/// the tree built then, the same nodes. So the tree is read-only for every
/// holder (walk it; never add, move or change a node), and it lives as
/// long as any holder keeps it.
struct HtmlResponse {
  std::shared_ptr<const Document> tree;
  Node* doc = nullptr;
  http::response resp;
};

/// Fetches `url` (never empty) through the shared HTTP client, following
/// redirects, and parses the body. A status other than 200 closes the body
/// first; the closed body then reads as end of input, so such a page gives
/// a tree without content. Does not return on failure: a failed fetch,
/// close or parse ends the process through the fatal log line (status 1).
///
/// A 200 body is read whole first, its digest taken on the way; a body
/// met again (the same bytes from the same origin) within the reuse
/// budget is not parsed again (see `HtmlResponse`). Every request goes out
/// all the same. Memory that cannot be had throws `std::bad_alloc`, after
/// the kept trees were dropped and the step tried once more where that
/// can be done (the body's growth, the parse).
[[nodiscard]] HtmlResponse GetHtmlResponse(std::string_view url);

/// What the trees `GetHtmlResponse` keeps for reuse may cost together,
/// with their body copies (HtmlTools/tree_cache.h), in bytes:
/// `k_default_reuse_budget` unless set; 0: none kept, every body parsed.
/// Setting it drops the trees kept so far. Single-threaded, as the fetch.
void SetReuseBudget(std::size_t bytes);
inline constexpr std::size_t k_default_reuse_budget = std::size_t{16} * 1024 * 1024;

/// What `GetHtmlResponse` did with the 200 bodies so far.
struct ParseCounts {
  std::size_t parsed = 0;        ///< bodies parsed
  std::size_t reused = 0;        ///< bodies given a kept tree
  std::size_t bytes_parsed = 0;  ///< their bytes
  std::size_t bytes_reused = 0;
  std::size_t drops = 0;  ///< times the kept trees were dropped for memory that could not be had
};
[[nodiscard]] ParseCounts GetParseCounts() noexcept;

}  // namespace HtmlTools
