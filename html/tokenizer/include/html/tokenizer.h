#pragma once
/// \file
/// The HTML tokenizer: the standard's tokenization over a whole input buffer,
/// pulled one token at a time by the tree builder.
///
/// Byte transparent: nothing is decoded; invalid UTF-8 passes unchanged.

#include <string_view>

#include "html/document.h"
#include "html/token.h"

namespace html {

/// The states a tree builder (or a conformance test) may switch to.
enum class tokenizer_state {
  data,
  rcdata,
  rawtext,
  script_data,
  plaintext,
  cdata_section,
};

class tokenizer {
 public:
  /// `input` must outlive the tokenizer and every token view; texts that have
  /// to be rewritten (references, CR LF) are built in `doc`'s arena.
  tokenizer(std::string_view input, Document& doc);

  /// The next token; `end_of_file` once the input is exhausted (and after).
  [[nodiscard]] token next();

  /// Switches the state before the next token (after a start tag such as
  /// `script`, `title` or `plaintext`).
  void switch_to(tokenizer_state s) noexcept;

  /// The name of the last start tag emitted, for "appropriate end tag" tests;
  /// set by conformance tests that start in a text state.
  void set_last_start_tag(std::string_view name);

  /// Whether "<![CDATA[" opens a CDATA section: true exactly while the
  /// adjusted current node is not an HTML element. The tree builder sets it.
  void set_cdata_allowed(bool allowed) noexcept;

  // Private state chosen by the implementation.
};

}  // namespace html
