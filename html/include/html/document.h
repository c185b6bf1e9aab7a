#pragma once
/// \file
/// The document tree record that the parse yields and the walk visits.
///
/// All nodes, attribute arrays and texts of one tree live in the `Document`'s
/// arena, one contiguous reservation, and are released together when the
/// `Document` is destroyed: there is no per-node destructor and no recursion,
/// whatever the depth or width of the tree. Node links, texts and attribute
/// lists are compact offsets within that reservation (html/record_fields.h)
/// that own nothing; they read as `Node*`, `std::string_view` and a span.
/// Hold them as such (`const Node* p = n->Parent`, `std::string_view d =
/// n->Data`): a copy of the field itself does not compile, since it would
/// resolve against the wrong place.

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string_view>

#include "html/arena.h"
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
/// Its texts are bytes of the owning `Document` (see `record_text`).
/// Not copy-constructible: it is valid only in place in its document.
struct Attribute {
  Attribute() = default;
  Attribute(const Attribute&) = delete;
  /// Re-points this attribute at the other one's texts.
  Attribute& operator=(const Attribute&) = default;

  record_ns Namespace;  ///< empty, or "xlink"/"xml"/"xmlns" for split foreign names
  record_text Key;      ///< the name, ASCII-lower-cased by the parse
  record_text Val;      ///< the value, references and line breaks converted
};

/// One node. Fields are in the record's order. Texts are byte strings: they
/// may hold NUL and invalid UTF-8. Links read as `Node*` (null: none).
/// Neither copyable nor movable: links and texts are offsets that hold only
/// in place, inside the document's reservation.
struct Node {
  Node() = default;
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
};

static_assert(alignof(Node) == k_record_unit && alignof(Attribute) == k_record_unit);
// The record's budget: the tree of a dense page is mostly nodes.
static_assert(sizeof(Node) <= 44 && sizeof(Attribute) <= 20);

/// Owns one tree: its root, every node and every text they point to, all in
/// one arena (html/arena.h).
///
/// Not copyable or movable (nodes point into it); hold it by `unique_ptr`.
/// Single-threaded. Allocation failure throws `std::bad_alloc` (fatal), and
/// so does a document larger than its arena's reservation.
class Document {
 public:
  Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  ~Document() = default;

  /// The root, a `DocumentNode` without parent or siblings.
  [[nodiscard]] Node* root() noexcept { return root_; }
  [[nodiscard]] const Node* root() const noexcept { return root_; }

  /// A new detached node. `data` is referenced when it lies in this
  /// document (see `store`), copied into it otherwise (static names once).
  [[nodiscard]] Node* create(NodeType type, std::string_view data = {}, std::string_view ns = {});

  /// Copies `bytes` into the arena; the view lives as long as the document.
  [[nodiscard]] std::string_view store(std::string_view bytes);

  /// `n` bytes of uninitialised arena storage for texts built in place.
  [[nodiscard]] char* allocate_bytes(std::size_t n);

  /// Whether `p`, of `size` bytes from `allocate_bytes`, is the arena's
  /// latest allocation.
  [[nodiscard]] bool is_last_allocation(const char* p, std::size_t size) const noexcept {
    return arena_.is_last(p, size);
  }

  /// Grows or shrinks in place the latest allocation of the arena: `p`, of
  /// `old_size` bytes from `allocate_bytes`, holds `new_size` bytes after
  /// (its bytes kept). Precondition: nothing was allocated after it.
  void resize_last_bytes(char* p, std::size_t old_size, std::size_t new_size) {
    arena_.resize_last(p, old_size, new_size);
  }

  /// `n` value-initialised attributes in the arena: a run that `Node::Attr`
  /// takes whole (no part of one).
  [[nodiscard]] std::span<Attribute> allocate_attributes(std::size_t n);

  /// The arena itself, for parser scratch data that lives with the tree.
  [[nodiscard]] std::pmr::memory_resource* resource() noexcept { return &arena_; }

  /// Sizes the arena's growth steps for a tree built from `input_bytes` of
  /// markup; call once the input size is known. Only a hint: any size works.
  void size_for_input(std::size_t input_bytes) noexcept { arena_.size_for_input(input_bytes); }

  /// Memory the document holds: the committed bytes of its arena.
  [[nodiscard]] std::size_t committed_bytes() const noexcept { return arena_.committed_bytes(); }

  /// Tree surgery. Preconditions: `child` is detached (no parent, no siblings);
  /// for `insert_before`, `ref` is a child of `parent` or null (then: append).
  static void append_child(Node* parent, Node* child) noexcept;
  static void insert_before(Node* parent, Node* child, Node* ref) noexcept;
  /// Detaches `child` from `parent`; it may be inserted again afterwards.
  static void remove_child(Node* parent, Node* child) noexcept;

 private:
  document_arena arena_;
  Node* root_;  // in the arena, as every node must be
};

}  // namespace html
