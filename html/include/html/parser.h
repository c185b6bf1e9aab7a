#pragma once
/// \file
/// The parse of a whole HTML document into a `Document` tree.
///
/// The tree follows the standard tokenization and tree construction with the
/// scripting flag on and no fragment context; nothing in the markup makes
/// the parse fail, and no limit applies to depth or node count. Memory is
/// the bound: the document's arena (html/detail/arena.h) holds 16 GiB of input and
/// records, any of it one text; beyond that the parse throws
/// `std::bad_alloc`, as when memory runs out.

#include <memory>
#include <string_view>

#include "base/reader.h"
#include "base/result.h"
#include "html/document.h"

namespace html {

namespace detail {
struct parse_scratch;
}  // namespace detail

/// A parser that keeps its working memory (the open-element stack and its
/// indexes, the tokenizer's buffers) from one document to the next, so that
/// a run of parses allocates it once. Each parse is the same as the free
/// functions' below; the documents it returns own everything of their trees
/// and may outlive it and each other. One thread at a time; memory held
/// between parses is bounded (the working memory of a document that needed
/// more is given back).
class parser {
 public:
  parser();
  ~parser();
  parser(const parser&) = delete;
  parser& operator=(const parser&) = delete;

  /// As `html::parse(base::reader&)`.
  [[nodiscard]] base::result<std::unique_ptr<Document>> parse(base::reader& body);
  /// As `html::parse(std::string_view)`.
  [[nodiscard]] std::unique_ptr<Document> parse(std::string_view bytes);

 private:
  [[nodiscard]] std::unique_ptr<Document> build(std::unique_ptr<Document> doc, std::string_view input);

  std::unique_ptr<detail::parse_scratch> spare_;  ///< null while a parse holds it
};

/// Reads `body` to its end (whatever the markup), then builds the tree.
/// Failure: the stream's read error (its message as is) and no tree; or, after
/// 100 reads in a row with neither bytes nor error, the message
/// "multiple Read calls return no data or error". Never a partial tree.
/// Does not close the stream. The bytes read are kept in the document's
/// arena; every text of the tree refers to them or to other bytes of the
/// same arena.
[[nodiscard]] base::result<std::unique_ptr<Document>> parse(base::reader& body);

/// Convenience for tests and tools: parse from memory. `bytes` is copied
/// into the document; it need not outlive the call. Both free functions
/// keep nothing between calls.
[[nodiscard]] std::unique_ptr<Document> parse(std::string_view bytes);

}  // namespace html
