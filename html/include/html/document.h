#pragma once
/// \file
/// The document tree record that the parse yields and the walk visits.
///
/// All nodes, attribute arrays and texts of one tree live in the `Document`,
/// and are released together when it is destroyed: there is no per-node
/// destructor and no recursion, whatever the depth or width of the tree.
/// Node links, texts and attribute lists are compact fields
/// (html/record_fields.h) that own nothing and are valid only in place:
/// they read as `Node*`, `std::string_view` and a span. Hold them as such
/// (`const Node* p = n->Parent`, `std::string_view d = n->Data`). Readers
/// cannot make, copy or assign a node or an attribute, nor write a link, a
/// text, a namespace or an attribute list, nor make or re-link a node: only
/// the parser does, through the record's one writer (`Type` and `DataAtom`
/// are plain values).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "html/detail/document_storage.h"
#include "html/record_fields.h"

namespace html {

/// A node's kind. The values are fixed.
enum class NodeType : std::uint32_t {
  ErrorNode = 0,     ///< never in a parsed tree
  TextNode = 1,      ///< character data
  DocumentNode = 2,  ///< the root; exactly one per tree
  ElementNode = 3,   ///< an element
  CommentNode = 4,   ///< a comment
  DoctypeNode = 5,   ///< a document type declaration; only as a child of the root
  RawNode = 6,       ///< never in a parsed tree
};

/// One attribute of an element (or a doctype's "public"/"system" identifier).
/// Its texts are bytes of the owning `Document`. Exists only in place in
/// its document's attribute lists.
struct Attribute {
  Attribute(const Attribute&) = delete;

  record_ns Namespace;  ///< empty, or "xlink"/"xml"/"xmlns" for split foreign names
  record_text Key;      ///< the name, ASCII-lower-cased by the parse
  record_text Val;      ///< the value, references and line breaks converted

 private:
  template <class>
  friend class record_list;
  friend class detail::record_writer;

  Attribute() = default;
  /// Re-points this attribute at the other one's texts (copied when the
  /// other one is of another document).
  Attribute& operator=(const Attribute&) = default;
};

/// One node. Fields are in the record's order. Texts are byte strings: they
/// may hold NUL and invalid UTF-8. Links read as `Node*` (null: none).
/// Made only by its document; neither copyable nor movable.
struct Node {
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  node_ref Parent;
  node_ref FirstChild;
  node_ref LastChild;
  node_ref PrevSibling;
  node_ref NextSibling;
  NodeType Type = NodeType::ErrorNode;
  std::uint32_t DataAtom = 0;    ///< the parser's code for known tag names; 0 otherwise
  record_text Data;              ///< tag name, text, comment text or doctype name
  record_ns Namespace;           ///< "" for HTML elements, "svg" or "math" for foreign ones
  record_list<Attribute> Attr;   ///< attributes in source order, repeats kept

 private:
  friend class detail::record_writer;

  Node() = default;
};

static_assert(alignof(Node) == k_record_unit && alignof(Attribute) == k_record_unit);
// The record's budget: the tree of a dense page is mostly nodes.
static_assert(sizeof(Node) <= 44 && sizeof(Attribute) <= 20);

/// Owns one tree: its root, every node and every text they point to.
///
/// Not copyable or movable (nodes point into it); hold it by `unique_ptr`.
/// Single-threaded. Readers cannot build or change a tree: the parser
/// does, through the record's one writer, as do tests that build a tree by
/// hand.
class Document final : public detail::document_storage {
 public:
  Document() = default;
  ~Document() = default;

  /// The root, a `DocumentNode` without parent or siblings.
  [[nodiscard]] Node* root() noexcept { return root_node(); }
  [[nodiscard]] const Node* root() const noexcept { return root_node(); }
};

}  // namespace html
