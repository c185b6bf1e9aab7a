#pragma once
/// \file
/// The HTML tokenizer: the standard's tokenization over a whole input buffer,
/// pulled one token at a time by the tree builder.
///
/// Byte transparent: nothing is decoded; invalid UTF-8 passes unchanged.
/// Where the crawler's rules depart from the standard (kept on purpose):
///  - tag and attribute names: only ASCII A-Z are lower-cased; NUL stays NUL;
///  - attribute values: NUL stays NUL; character references are decoded by the
///    attribute-value rule (numeric ones of at least four bytes, named ones
///    only as a whole alphanumeric run, optionally with ";", never followed
///    by "=" when without ";");
///  - repeated attribute names are all kept, in source order.
/// Everything else (text references, CR LF, NUL in text and comments, the
/// script, RCDATA, RAWTEXT, PLAINTEXT, CDATA and DOCTYPE states) is the
/// standard's. A tag that the end of input cuts off yields no token.
///
/// Limits: none. Nothing in the markup makes tokenizing fail; parse errors
/// are not reported. No recursion.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "html/detail/token_text.h"
#include "html/text_allocator.h"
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

namespace detail {

/// The tokenizer's buffers for texts under construction and attribute
/// lists: what it allocates as it grows. Handed from one tokenizer to the
/// next (`tokenizer::take_buffers`), they keep their capacity across
/// documents; handed over empty, they hold no view of the last input.
struct tokenizer_buffers {
  detail::token_text text_;  ///< pending character data, merged across states
  detail::token_text tag_name_;
  detail::token_text attribute_name_;
  detail::token_text attribute_value_;
  std::vector<token_attribute> attributes_;  ///< reused from tag to tag
  detail::token_text comment_;
  detail::token_text doctype_name_;
  detail::token_text public_id_;
  detail::token_text system_id_;
  std::string temporary_buffer_;  ///< lower-cased letters for script double escapes

  /// Empties every buffer; capacity is kept.
  void clear() noexcept;
  /// Heap bytes the buffers hold.
  [[nodiscard]] std::size_t capacity_bytes() const noexcept;

 private:
  template <class Self, class F>
  static void for_each_text(Self& self, F f) {
    for (auto* t : {&self.text_, &self.tag_name_, &self.attribute_name_, &self.attribute_value_, &self.comment_,
                    &self.doctype_name_, &self.public_id_, &self.system_id_}) {
      f(*t);
    }
  }
};

}  // namespace detail

class tokenizer : private detail::tokenizer_buffers {
 public:
  /// `input` must outlive the tokenizer and every token view; texts that have
  /// to be rewritten (references, CR LF, upper-case names) are kept in
  /// `texts` (for a parse, the document being built), which must outlive
  /// the token views too. Neither is owned. `buffers`: those of an earlier tokenizer, for
  /// their capacity.
  tokenizer(std::string_view input, text_allocator& texts, detail::tokenizer_buffers buffers = {});

  /// Gives up the buffers, emptied, for a later tokenizer; this one is done.
  [[nodiscard]] detail::tokenizer_buffers take_buffers() noexcept;

  /// The next token; `end_of_file` once the input is exhausted (and after).
  ///
  /// Adjacent character data comes as one `character` token (never empty),
  /// up to the next token of another kind. Text, names and values are views
  /// into the input where they are the input's bytes as written, else into
  /// the text store; `attributes` is valid until the next call. Allocates only for
  /// rewritten texts and for growing its reused scratch buffers; allocation
  /// failure throws `std::bad_alloc` (fatal).
  [[nodiscard]] token next();

  /// Switches the state before the next token (after a start tag such as
  /// `script`, `title` or `plaintext`).
  void switch_to(tokenizer_state s) noexcept;

  /// The name of the last start tag emitted, for "appropriate end tag" tests;
  /// set by conformance tests that start in a text state.
  void set_last_start_tag(std::string_view name);

  /// Whether "<![CDATA[" opens a CDATA section: true exactly while the
  /// adjusted current node is not an HTML element. The tree builder sets it.
  void set_cdata_allowed(bool allowed) noexcept { cdata_allowed_ = allowed; }

  /// Makes "<![CDATA[" wait for the text before it: with character data
  /// pending, that text is handed out first and the decision is taken at the
  /// next call, after the caller has processed the text and set
  /// `set_cdata_allowed` again. A tree builder needs this, as the text may
  /// change the current node; without it (the default) adjacent text stays
  /// one token across a CDATA section.
  void decide_cdata_after_pending_text() noexcept;

  // Private state chosen by the implementation.
 private:
  /// Every state of the tokenization algorithm. A family of states that
  /// differ only in one detail is one state here, and the detail is its
  /// parameter (the members after `character_reference_code_`): the text of
  /// raw-text elements and its end tags (`raw_kind_`), escaped script data
  /// (`escape_`), the quoted attribute value (`quote_`), the DOCTYPE
  /// identifiers (`doctype_id_`, `quote_`).
  enum class state : std::uint8_t {
    data,
    raw_data,  ///< RCDATA, RAWTEXT or script data, by `raw_kind_`
    plaintext,
    tag_open,
    end_tag_open,
    tag_name,
    raw_less_than_sign,  ///< RCDATA and RAWTEXT
    raw_end_tag_open,    ///< every kind, escaped script data too
    raw_end_tag_name,
    script_data_less_than_sign,
    script_data_escape_start,
    script_data_escape_start_dash,
    script_data_escaped,  ///< escaped or double escaped, by `escape_`
    script_data_escaped_dash,
    script_data_escaped_dash_dash,
    script_data_escaped_less_than_sign,
    script_data_double_escaped_less_than_sign,
    script_data_double_escape_start_or_end,
    before_attribute_name,
    attribute_name,
    after_attribute_name,
    before_attribute_value,
    attribute_value_quoted,  ///< closed by `quote_`
    attribute_value_unquoted,
    after_attribute_value_quoted,
    self_closing_start_tag,
    bogus_comment,
    markup_declaration_open,
    comment_start,
    comment_start_dash,
    comment,
    comment_less_than_sign,
    comment_less_than_sign_bang,
    comment_less_than_sign_bang_dash,
    comment_less_than_sign_bang_dash_dash,
    comment_end_dash,
    comment_end,
    comment_end_bang,
    doctype,
    before_doctype_name,
    doctype_name,
    after_doctype_name,
    after_doctype_id_keyword,  ///< after "PUBLIC" or "SYSTEM", by `doctype_id_`
    before_doctype_id,
    doctype_id_quoted,  ///< closed by `quote_`
    after_doctype_public_identifier,
    between_doctype_public_and_system_identifiers,
    after_doctype_system_identifier,
    bogus_doctype,
    cdata_section,
    cdata_section_bracket,
    cdata_section_end,
    character_reference,
    named_character_reference,
    ambiguous_ampersand,
    numeric_character_reference,
    hexadecimal_character_reference_start,
    decimal_character_reference_start,
    hexadecimal_character_reference,
    decimal_character_reference,
    numeric_character_reference_end,
  };

  /// Which text the raw-text states read, and so where an end tag that does
  /// not close the element goes back to.
  enum class raw_kind : std::uint8_t { rcdata, rawtext, script_data, script_data_escaped };
  /// Whether the escaped script data states are inside a nested "<script".
  enum class script_escape : std::uint8_t { escaped, double_escaped };
  /// Which DOCTYPE identifier the identifier states read.
  enum class doctype_id_kind : std::uint8_t { public_id, system_id };

  [[nodiscard]] token run();
  /// The next input character, CR LF and lone CR as LF; -1 at the end.
  int consume() noexcept {
    cur_ = pos_;
    if (pos_ >= input_.size()) return -1;
    const unsigned char c = static_cast<unsigned char>(input_[pos_++]);
    if (c != '\r') [[likely]] return c;
    if (pos_ < input_.size() && input_[pos_] == '\n') ++pos_;
    return '\n';
  }
  void to(state s) noexcept { state_ = s; }
  void reconsume(state s) noexcept {
    pos_ = cur_;
    state_ = s;
  }
  /// Appends the character consumed last (an LF for a CR or CR LF).
  void append_current(detail::token_text& text);
  void append_current_lower(detail::token_text& text, int c);
  void emit_current() { append_current(text_); }
  void emit_input(std::size_t from, std::size_t to_pos);
  void start_tag_token(token_type type);
  void start_attribute();
  void finish_attribute();
  void start_doctype();
  [[nodiscard]] bool appropriate_end_tag() const noexcept;
  [[nodiscard]] bool input_starts_with_ci(std::size_t at, std::string_view word) const noexcept;
  [[nodiscard]] bool end_tag_name(int c);
  void reconsume_raw_text() noexcept;
  void escaped_less_than_sign();
  void append_attribute_reference();
  void open_doctype_id(doctype_id_kind kind, char quote);
  [[nodiscard]] token doctype_cut_short();
  [[nodiscard]] token doctype_at_eof();
  [[nodiscard]] token emit_text();
  [[nodiscard]] token emit_held();
  [[nodiscard]] token tag_token();
  [[nodiscard]] token comment_token();
  [[nodiscard]] token doctype_token();
  [[nodiscard]] token emit_tag();
  [[nodiscard]] token emit_comment();
  [[nodiscard]] token emit_doctype();
  [[nodiscard]] token emit_eof();

  std::string_view input_;
  text_allocator& texts_;
  std::size_t pos_ = 0;       ///< next byte to consume
  std::size_t cur_ = 0;       ///< first byte of the character consumed last
  std::size_t mark_ = 0;      ///< the "<" or "&" that a flush of consumed bytes starts at
  state state_ = state::data;
  state return_state_ = state::data;
  bool cdata_allowed_ = false;
  bool cdata_after_text_ = false;
  bool eof_ = false;

  /// A token read but held back while the text before it is handed out
  /// first; its fields stay as read until the next call builds it.
  enum class held_token : std::uint8_t { none, tag, comment, doctype, end_of_file };
  held_token held_ = held_token::none;

  token_type tag_type_ = token_type::start_tag;
  bool self_closing_ = false;
  bool attribute_open_ = false;
  std::string_view last_start_tag_;
  std::string last_start_tag_storage_;  ///< set_last_start_tag's copy

  bool force_quirks_ = false;
  bool has_doctype_name_ = false;
  bool has_public_id_ = false;
  bool has_system_id_ = false;

  std::uint32_t character_reference_code_ = 0;

  // The parameters of the folded states.
  raw_kind raw_kind_ = raw_kind::rcdata;
  script_escape escape_ = script_escape::escaped;
  doctype_id_kind doctype_id_ = doctype_id_kind::public_id;
  char quote_ = '"';  ///< the closing quote of a quoted attribute value or DOCTYPE identifier
};

}  // namespace html
