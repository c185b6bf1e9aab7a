#pragma once
/// \file
/// The page tools: fetch a page and parse it into a document tree
/// (`GetHtmlResponse`), and walk such a tree with visitors (`ForEachNode`).

#include <functional>
#include <memory>
#include <string_view>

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

/// Walks from `n`: `pre(n)`, then the walk from `n`'s first child (taken
/// after `pre` returned), then the walk from `n`'s next sibling (taken after
/// the child walk ended), then `post(n)`. `n` may be null (no call).
///
/// Iterative: the call depth does not grow with the tree; with a `post`
/// visitor the pending post-visits of a sibling chain are kept on the heap.
/// An exception from a visitor leaves the walk at once.
void ForEachNode(Node* n, const Visitor& pre, const Visitor& post);

/// What `GetHtmlResponse` returns: the tree (owner of every node), its
/// root, and the response of the fetch, whose request address is the base
/// for the page's links.
struct HtmlResponse {
  std::unique_ptr<Document> tree;
  Node* doc = nullptr;
  http::response resp;
};

/// Fetches `url` (never empty) through the shared HTTP client, following
/// redirects, and parses the body. A status other than 200 closes the body
/// first; the closed body then reads as end of input, so such a page gives
/// a tree without content. Does not return on failure: a failed fetch,
/// close or parse ends the process through the fatal log line (status 1).
[[nodiscard]] HtmlResponse GetHtmlResponse(std::string_view url);

}  // namespace HtmlTools
