#pragma once
/// \file
/// The tokens that the HTML tokenizer hands to the tree builder.

#include <span>
#include <string_view>

namespace html {

enum class token_type { doctype, start_tag, end_tag, comment, character, end_of_file };

/// One attribute of a start (or end) tag, in source order; repeats are kept.
struct token_attribute {
  std::string_view name;   ///< ASCII letters lower-cased; every other byte as written
  std::string_view value;  ///< CR LF / CR -> LF and character references applied; NUL kept
};

/// One token. String views stay valid as long as the tokenizer's input and
/// its text store (html/text_allocator.h) live; the `attributes` span only
/// until the next call of `tokenizer::next`.
struct token {
  token_type type = token_type::end_of_file;
  /// start_tag/end_tag: the tag name (ASCII-lower-cased); doctype: the name.
  std::string_view name;
  /// character: a run of text (may be long; never empty); comment: its text.
  std::string_view data;
  std::span<const token_attribute> attributes;
  bool self_closing = false;

  // doctype only
  bool force_quirks = false;
  bool has_name = false;
  bool has_public_id = false;
  bool has_system_id = false;
  std::string_view public_id;
  std::string_view system_id;
};

}  // namespace html
