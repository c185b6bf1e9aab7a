#pragma once
/// \file
/// Tree construction: the insertion modes driven by the tokenizer's tokens.
///
/// Whole documents only, scripting on. One function per insertion mode; each
/// returns `step::done` when it has consumed the token or `step::reprocess`
/// when the token must go through the (new) current mode again.

#include <cstdint>
#include <string_view>
#include <vector>

#include "html/document.h"
#include "html/token.h"
#include "html/tokenizer.h"
#include "record_writer.h"
#include "tree/active_formatting.h"
#include "tree/open_elements.h"
#include "tree/short_tag_lookup.h"

namespace html::tree {

// Every write to the record goes through its one writer.
using writer = detail::record_writer;

enum class insertion_mode : std::uint8_t {
  initial,
  before_html,
  before_head,
  in_head,
  // No in_head_noscript: with scripting on, noscript in the head is raw text.
  after_head,
  in_body,
  text,
  in_table,
  in_table_text,
  in_caption,
  in_column_group,
  in_table_body,
  in_row,
  in_cell,
  in_select,
  in_select_in_table,
  in_template,
  after_body,
  in_frameset,
  after_frameset,
  after_after_body,
  after_after_frameset,
};

enum class step : std::uint8_t { done, reprocess };

/// What a group of modes does with the white space in character data.
enum class space_rule : std::uint8_t {
  own,              ///< nothing here: character data is the mode's own
  drop_leading,     ///< the white space at the start is dropped
  insert_leading,   ///< ... inserted
  leading_to_body,  ///< ... handed to in body
  insert_runs,      ///< every run of white space inserted, the other characters dropped
  runs_to_body,     ///< every run of white space handed to in body, the others dropped
};

/// Where a group of modes puts comments.
enum class comment_parent : std::uint8_t { current_node, html_element, document };

/// How a group of modes takes the tokens that most modes take alike:
/// white space, comments and DOCTYPEs (which every mode but the first drops).
struct shared_rules {
  space_rule space;
  comment_parent comments;
};

/// The groups of modes that take them alike.
inline constexpr shared_rules k_before_html_rules{space_rule::drop_leading, comment_parent::document};
inline constexpr shared_rules k_before_head_rules{space_rule::drop_leading, comment_parent::current_node};
inline constexpr shared_rules k_head_rules{space_rule::insert_leading, comment_parent::current_node};
inline constexpr shared_rules k_content_rules{space_rule::own, comment_parent::current_node};
inline constexpr shared_rules k_frameset_rules{space_rule::insert_runs, comment_parent::current_node};
inline constexpr shared_rules k_after_body_rules{space_rule::leading_to_body, comment_parent::html_element};
inline constexpr shared_rules k_after_after_body_rules{space_rule::leading_to_body, comment_parent::document};
inline constexpr shared_rules k_after_after_frameset_rules{space_rule::runs_to_body, comment_parent::document};

enum class quirks_mode : std::uint8_t { no_quirks, limited_quirks, quirks };

/// Where a node goes: appended to `parent`, or inserted before `before`.
struct insert_place {
  Node* parent = nullptr;
  Node* before = nullptr;
};

/// The tree builder's working memory: the stacks and lists that grow with a
/// document. Handed from one tree builder to the next (`take_scratch`), it
/// keeps its capacity across documents; handed over empty, it holds nothing
/// of the finished tree.
struct tree_scratch {
  std::vector<insertion_mode> template_modes_;
  open_elements open_;
  active_formatting formatting_;
  // in table text: the character runs held back until the next other token.
  std::vector<std::string_view> pending_table_text_;

  /// Empties everything; capacity is kept.
  void clear() noexcept;
  /// Heap bytes held (the hash map's nodes estimated).
  [[nodiscard]] std::size_t capacity_bytes() const noexcept;
};

class tree_builder : private tree_scratch {
 public:
  /// `scratch`: that of an earlier tree builder, for its capacity.
  tree_builder(Document& doc, tokenizer& tok, tree_scratch scratch = {});

  /// Gives up the working memory, emptied, for a later tree builder.
  [[nodiscard]] tree_scratch take_scratch() noexcept;

  /// Pulls every token up to the end of the input and builds the tree.
  void run();

  [[nodiscard]] quirks_mode quirks() const noexcept { return quirks_; }

 private:
  void process(token& t);
  [[nodiscard]] bool use_html_rules(const token& t) const noexcept;
  step dispatch(token& t);

  /// The step that a group of modes shares (see `shared_rules`): true when
  /// it consumed `t`. Character data may come back without its leading
  /// white space, for the mode to take the rest.
  bool shared_step(token& t, shared_rules rules) {
    switch (t.type) {
      case token_type::comment:
        insert_comment(t, comment_place(rules.comments));
        return true;
      case token_type::doctype:
        return true;
      case token_type::character:
        return rules.space != space_rule::own && take_space(t, rules.space);
      default:
        return false;
    }
  }
  bool take_space(token& t, space_rule rule);
  void space_to_body(const token& t, std::string_view space);
  [[nodiscard]] insert_place comment_place(comment_parent where) const;

  // One function per insertion mode (files mode_*.cpp).
  step initial(token& t);
  step before_html(token& t);
  step before_head(token& t);
  step in_head(token& t);
  step after_head(token& t);
  step in_body(token& t);
  step text(token& t);
  step in_table(token& t);
  step in_table_text(token& t);
  step in_caption(token& t);
  step in_column_group(token& t);
  step in_table_body(token& t);
  step in_row(token& t);
  step in_cell(token& t);
  step in_select(token& t);
  step in_select_in_table(token& t);
  step in_template(token& t);
  step after_body(token& t);
  step in_frameset(token& t);
  step after_frameset(token& t);
  step after_after_body(token& t);
  step after_after_frameset(token& t);
  step foreign_content(token& t);

  // Parts of in body split out for size (mode_in_body*.cpp).
  step in_body_characters(token& t);
  step in_body_start_tag(token& t);
  step in_body_end_tag(token& t);
  step in_body_end_of_file(token& t);
  void in_body_any_other_end_tag(const token& t);
  /// The adoption agency algorithm; false when the caller must act as for
  /// "any other end tag".
  bool adoption_agency(const token& t);

  // Table helpers.
  void clear_stack_back_to(std::initializer_list<tag> tags);
  void close_cell();
  step in_table_anything_else(token& t);

  // Node creation and insertion.
  [[nodiscard]] insert_place appropriate_place(Node* override_target = nullptr) const;
  Node* create_element(const token& t, std::string_view ns);
  Node* create_element(tag t);
  Node* clone_element(const Node* n);
  Node* insert_html_element(const token& t);
  Node* insert_html_element(tag t);
  Node* insert_foreign_element(const token& t, std::string_view ns);
  void insert_at(insert_place place, Node* n);
  void insert_text(std::string_view s);
  void append_text(Node* text_node, std::string_view s);
  void insert_comment(const token& t, insert_place place);
  void insert_comment(const token& t) { insert_comment(t, appropriate_place()); }
  void add_missing_attributes(Node* element, const token& t);

  // The stack of open elements.
  void pop_until(tag t);
  void pop_until_any(std::initializer_list<tag> tags);
  void generate_implied_end_tags(tag except = tag::unknown);
  void generate_implied_end_tags_thoroughly();
  void close_p_element();
  void reset_insertion_mode();
  [[nodiscard]] Node* current() const noexcept { return open_.top(); }

  // The list of active formatting elements: what a tree builder does with it.
  void reconstruct_formatting();

  // Text modes.
  void parse_text_element(const token& t, tokenizer_state s);
  void switch_tokenizer(tokenizer_state s) { tok_.switch_to(s); }

  void set_quirks_from(const token& doctype);
  /// Ends tree building for good: every later token is read and dropped.
  void stop_building() noexcept { stopped_ = true; }

  // The tag id of a token, looked up once although every mode the token
  // passes through asks for it again. A name is a view into the input or
  // the arena, or static text: the same bytes at the same place are the
  // same name for the whole parse. Hides the free overloads in here.
  [[nodiscard]] tag tag_of(const token& t) noexcept {
    if (t.name.data() != cached_name_.data() || t.name.size() != cached_name_.size()) {
      cached_name_ = t.name;
      cached_tag_ = lookup_tag_fast(t.name);
    }
    return cached_tag_;
  }
  [[nodiscard]] static tag tag_of(const Node* n) noexcept { return static_cast<tag>(n->DataAtom); }

  Document& doc_;
  tokenizer& tok_;
  std::string_view cached_name_;
  tag cached_tag_ = tag::unknown;
  insertion_mode mode_ = insertion_mode::initial;
  insertion_mode original_mode_ = insertion_mode::initial;
  Node* head_ = nullptr;
  Node* form_ = nullptr;
  quirks_mode quirks_ = quirks_mode::no_quirks;
  bool frameset_ok_ = true;
  bool foster_parenting_ = false;
  bool skip_newline_ = false;
  bool stopped_ = false;

  bool pending_table_text_non_space_ = false;

  // The text node last grown by copying, with its spare arena capacity, so
  // that many appends to one node cost linear time overall.
  Node* growing_text_ = nullptr;
  std::size_t growing_capacity_ = 0;
};

[[nodiscard]] constexpr bool is_space(char c) noexcept {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

/// Splits off and returns the leading white space of a character token.
[[nodiscard]] std::string_view take_leading_space(token& t) noexcept;

[[nodiscard]] bool all_space(std::string_view s) noexcept;

/// Calls `f(run, nul_follows)` for each run of `s` up to a NUL byte (the
/// NULs themselves are not part of any run; runs may be empty only when a
/// NUL follows).
template <class F>
void for_each_run_between_nuls(std::string_view s, F f) {
  while (!s.empty()) {
    std::size_t n = s.find('\0');
    if (n == std::string_view::npos) {
      f(s, false);
      return;
    }
    f(s.substr(0, n), true);
    s.remove_prefix(n + 1);
  }
}

/// Whether a start tag has a "type" attribute whose value is "hidden" in any
/// ASCII case (the first "type" counts).
[[nodiscard]] bool is_hidden_input(const token& t) noexcept;

/// The start tag's tag id (`tag::unknown` for other names).
[[nodiscard]] inline tag tag_of(const token& t) noexcept { return lookup_tag(t.name); }

}  // namespace html::tree
