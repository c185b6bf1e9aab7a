// The table insertion modes: in table, in table text, in caption, in column
// group, in table body, in row, in cell.
#include <algorithm>

#include "tree/element_kinds.h"
#include "tree/tree_builder.h"

namespace html::tree {

namespace {

// Builds tables as nested levels, with in_table, in_table_body, in_row and in_cell each handling
// the tags of its own level. A start tag for a deeper level clears the stack back to the current
// one and adds a missing wrapper; a tag for an outer level closes the current one and is
// reprocessed further out. What in_row and in_table_body do not know goes to in_table, and from
// there mostly to in_body with foster_parenting_ set. Captions and cells put a marker in
// formatting_ that is cleared when they close.
bool one_of(tag id, std::initializer_list<tag> tags) {
  return std::find(tags.begin(), tags.end(), id) != tags.end();
}

}  // namespace

// Pops down to, but not including, the nearest HTML element named in tags. The callers all list
// html, which before_html puts at the bottom of the stack, so the loop stops there at the latest.
// They list template_ too, so that table parts inside a template never pop their way out of it.
void tree_builder::clear_stack_back_to(std::initializer_list<tag> tags) {
  while (!(is_html(current()) && one_of(tag_of(current()), tags))) open_.pop();
}

step tree_builder::in_table_anything_else(token& t) {
  // Set for this one in_body call only, so that misplaced content lands in front of the table
  // rather than inside it.
  foster_parenting_ = true;
  step s = in_body(t);
  foster_parenting_ = false;
  return s;
}

// § in table
step tree_builder::in_table(token& t) {
  tag id = t.type == token_type::start_tag || t.type == token_type::end_tag ? tag_of(t) : tag::unknown;
  switch (t.type) {
    case token_type::character: {
      static constexpr tag_set k_text_holders = {tag::table, tag::tbody, tag::template_,
                                                 tag::tfoot, tag::thead, tag::tr};
      if (!is_html_in(current(), k_text_holders)) return in_table_anything_else(t);
      pending_table_text_.clear();
      pending_table_text_non_space_ = false;
      // Saves mode_ rather than assuming in_table, because in_table_body and in_row also pass
      // their text here: from a row, mode_ goes in_row, in_table_text, in_row.
      original_mode_ = mode_;
      mode_ = insertion_mode::in_table_text;
      return step::reprocess;
    }
    case token_type::start_tag:
      switch (id) {
        case tag::caption:
          clear_stack_back_to({tag::table, tag::template_, tag::html});
          formatting_.push_marker();
          insert_html_element(t);
          mode_ = insertion_mode::in_caption;
          return step::done;
        case tag::colgroup:
          clear_stack_back_to({tag::table, tag::template_, tag::html});
          insert_html_element(t);
          mode_ = insertion_mode::in_column_group;
          return step::done;
        case tag::col:
          clear_stack_back_to({tag::table, tag::template_, tag::html});
          // A col needs a colgroup around it, so one is made and in_column_group then inserts the
          // col from the same token.
          insert_html_element(tag::colgroup);
          mode_ = insertion_mode::in_column_group;
          return step::reprocess;
        case tag::tbody:
        case tag::tfoot:
        case tag::thead:
          clear_stack_back_to({tag::table, tag::template_, tag::html});
          insert_html_element(t);
          mode_ = insertion_mode::in_table_body;
          return step::done;
        case tag::td:
        case tag::th:
        case tag::tr:
          clear_stack_back_to({tag::table, tag::template_, tag::html});
          // A td directly in a table takes three passes: the tbody is made here, in_table_body
          // makes the tr, and in_row inserts the td.
          insert_html_element(tag::tbody);
          mode_ = insertion_mode::in_table_body;
          return step::reprocess;
        case tag::table:
          if (!open_.in_scope(tag::table, scope::table)) return step::done;
          // A table tag directly inside a table ends the open one and is then handled again
          // outside it. A table inside a cell does not come this way, since in_cell passes it to
          // in_body.
          pop_until(tag::table);
          reset_insertion_mode();
          return step::reprocess;
        case tag::style:
        case tag::script:
        case tag::template_:
          return in_head(t);
        case tag::input:
          if (!is_hidden_input(t)) return in_table_anything_else(t);
          insert_html_element(t);
          open_.pop();
          return step::done;
        case tag::form:
          // form_ holds the current form, so a second one is dropped. The form is popped right
          // after insertion, which keeps later rows from becoming its children.
          if (open_.contains(tag::template_) || form_) return step::done;
          form_ = insert_html_element(t);
          open_.pop();
          return step::done;
        default:
          return in_table_anything_else(t);
      }
    case token_type::end_tag:
      switch (id) {
        case tag::table:
          if (!open_.in_scope(tag::table, scope::table)) return step::done;
          pop_until(tag::table);
          reset_insertion_mode();
          return step::done;
        case tag::body:
        case tag::caption:
        case tag::col:
        case tag::colgroup:
        case tag::html:
        case tag::tbody:
        case tag::td:
        case tag::tfoot:
        case tag::th:
        case tag::thead:
        case tag::tr:
          return step::done;
        case tag::template_:
          return in_head(t);
        default:
          return in_table_anything_else(t);
      }
    case token_type::end_of_file:
      return in_body(t);
    default:  // comments and DOCTYPEs
      (void)shared_step(t, k_content_rules);
      return step::done;
  }
}

// § in table text
step tree_builder::in_table_text(token& t) {
  if (t.type == token_type::character) {
    for_each_run_between_nuls(t.data, [this](std::string_view run, bool) {
      // The NULs between the runs are dropped, and empty runs add nothing.
      if (run.empty()) return;
      pending_table_text_.push_back(run);
      if (!all_space(run)) pending_table_text_non_space_ = true;
    });
    return step::done;
  }
  // One non-space character decides for the whole stretch, which is why text is held until another
  // kind of token arrives. A piece of spaces followed by "x" sends both pieces through in_body;
  // spaces alone stay in the table.
  if (pending_table_text_non_space_) {
    // Text in a table is moved in front of it, as in body.
    for (std::string_view piece : pending_table_text_) {
      token chars{};
      chars.type = token_type::character;
      chars.data = piece;
      (void)in_table_anything_else(chars);
    }
  } else {
    for (std::string_view piece : pending_table_text_) insert_text(piece);
  }
  pending_table_text_.clear();
  pending_table_text_non_space_ = false;
  mode_ = original_mode_;
  return step::reprocess;
}

// § in caption
step tree_builder::in_caption(token& t) {
  bool start = t.type == token_type::start_tag;
  bool end = t.type == token_type::end_tag;
  tag id = start || end ? tag_of(t) : tag::unknown;
  // Only the caption end tag is used up by closing the caption. A tr start tag, for example,
  // closes it and is then seen by in_table, which adds a tbody.
  bool closes = (end && (id == tag::caption || id == tag::table)) ||
                (start && one_of(id, {tag::caption, tag::col, tag::colgroup, tag::tbody, tag::td,
                                      tag::tfoot, tag::th, tag::thead, tag::tr}));
  if (closes) {
    if (!open_.in_scope(tag::caption, scope::table)) return step::done;
    generate_implied_end_tags();
    pop_until(tag::caption);
    // Drops the formatting entries made inside the caption, back to the marker in_table pushed, so
    // they do not carry on into the table.
    formatting_.clear_to_marker();
    mode_ = insertion_mode::in_table;
    return end && id == tag::caption ? step::done : step::reprocess;
  }
  if (end && one_of(id, {tag::body, tag::col, tag::colgroup, tag::html, tag::tbody, tag::td,
                         tag::tfoot, tag::th, tag::thead, tag::tr})) {
    return step::done;
  }
  return in_body(t);
}

// § in column group
step tree_builder::in_column_group(token& t) {
  if (shared_step(t, k_head_rules)) return step::done;
  switch (t.type) {
    case token_type::start_tag:
      switch (tag_of(t)) {
        case tag::html:
          return in_body(t);
        case tag::col:
          insert_html_element(t);
          open_.pop();
          return step::done;
        case tag::template_:
          return in_head(t);
        default:
          break;
      }
      break;
    case token_type::end_tag:
      switch (tag_of(t)) {
        case tag::colgroup:
          // The current node may be a template instead, when in_template switched to this mode;
          // then there is no colgroup to close.
          if (!is_html(current(), tag::colgroup)) return step::done;
          open_.pop();
          mode_ = insertion_mode::in_table;
          return step::done;
        case tag::col:
          return step::done;
        case tag::template_:
          return in_head(t);
        default:
          break;
      }
      break;
    case token_type::end_of_file:
      return in_body(t);
    default:
      break;
  }
  // Anything else ends the column group and goes to in_table, but directly inside a template it is
  // dropped.
  if (!is_html(current(), tag::colgroup)) return step::done;
  open_.pop();
  mode_ = insertion_mode::in_table;
  return step::reprocess;
}

// § in table body
step tree_builder::in_table_body(token& t) {
  bool start = t.type == token_type::start_tag;
  bool end = t.type == token_type::end_tag;
  tag id = start || end ? tag_of(t) : tag::unknown;
  const std::initializer_list<tag> k_body_context = {tag::tbody, tag::tfoot, tag::thead,
                                                         tag::template_, tag::html};
  if (start && id == tag::tr) {
    clear_stack_back_to(k_body_context);
    insert_html_element(t);
    mode_ = insertion_mode::in_row;
    return step::done;
  }
  if (start && (id == tag::th || id == tag::td)) {
    clear_stack_back_to(k_body_context);
    insert_html_element(tag::tr);
    mode_ = insertion_mode::in_row;
    return step::reprocess;
  }
  if (end && one_of(id, {tag::tbody, tag::tfoot, tag::thead})) {
    // Tests the very section named, so a tfoot end tag cannot close an open tbody.
    if (!open_.in_scope(id, scope::table)) return step::done;
    clear_stack_back_to(k_body_context);
    open_.pop();
    mode_ = insertion_mode::in_table;
    return step::done;
  }
  if ((start && one_of(id, {tag::caption, tag::col, tag::colgroup, tag::tbody, tag::tfoot, tag::thead})) ||
      (end && id == tag::table)) {
    // Here an open section of any kind will do, as the token only implies its end. In a template
    // holding bare rows there is none, and the token is dropped.
    if (!open_.any_in_scope({tag::tbody, tag::thead, tag::tfoot}, scope::table)) return step::done;
    clear_stack_back_to(k_body_context);
    open_.pop();
    mode_ = insertion_mode::in_table;
    return step::reprocess;
  }
  if (end && one_of(id, {tag::body, tag::caption, tag::col, tag::colgroup, tag::html, tag::td,
                         tag::th, tag::tr})) {
    return step::done;
  }
  return in_table(t);
}

// § in row
step tree_builder::in_row(token& t) {
  bool start = t.type == token_type::start_tag;
  bool end = t.type == token_type::end_tag;
  tag id = start || end ? tag_of(t) : tag::unknown;
  const std::initializer_list<tag> k_row_context = {tag::tr, tag::template_, tag::html};
  if (start && (id == tag::th || id == tag::td)) {
    clear_stack_back_to(k_row_context);
    insert_html_element(t);
    mode_ = insertion_mode::in_cell;
    // Pairs with the clear_to_marker calls that run when the cell closes, so formatting left open
    // in one cell does not leak into the next.
    formatting_.push_marker();
    return step::done;
  }
  if (end && id == tag::tr) {
    if (!open_.in_scope(tag::tr, scope::table)) return step::done;
    clear_stack_back_to(k_row_context);
    open_.pop();
    mode_ = insertion_mode::in_table_body;
    return step::done;
  }
  if ((start && one_of(id, {tag::caption, tag::col, tag::colgroup, tag::tbody, tag::tfoot, tag::thead,
                            tag::tr})) ||
      (end && id == tag::table)) {
    // Closes the row only. A caption start tag is then reprocessed by in_table_body, which closes
    // the section, and by in_table, which inserts the caption.
    if (!open_.in_scope(tag::tr, scope::table)) return step::done;
    clear_stack_back_to(k_row_context);
    open_.pop();
    mode_ = insertion_mode::in_table_body;
    return step::reprocess;
  }
  if (end && one_of(id, {tag::tbody, tag::tfoot, tag::thead})) {
    // Both checks come before any popping: a tfoot end tag inside a tbody must leave the row open.
    if (!open_.in_scope(id, scope::table)) return step::done;
    if (!open_.in_scope(tag::tr, scope::table)) return step::done;
    clear_stack_back_to(k_row_context);
    open_.pop();
    mode_ = insertion_mode::in_table_body;
    return step::reprocess;
  }
  if (end && one_of(id, {tag::body, tag::caption, tag::col, tag::colgroup, tag::html, tag::td, tag::th})) {
    return step::done;
  }
  return in_table(t);
}

// Closes the open cell whether it is a td or a th, for tokens that imply its end. Callers check
// the scope first and reprocess their token afterwards, in in_row.
void tree_builder::close_cell() {
  generate_implied_end_tags();
  pop_until_any({tag::td, tag::th});
  formatting_.clear_to_marker();
  mode_ = insertion_mode::in_row;
}

// § in cell
step tree_builder::in_cell(token& t) {
  bool start = t.type == token_type::start_tag;
  bool end = t.type == token_type::end_tag;
  tag id = start || end ? tag_of(t) : tag::unknown;
  if (end && (id == tag::td || id == tag::th)) {
    // The name must match: a th end tag is dropped while only a td is open.
    if (!open_.in_scope(id, scope::table)) return step::done;
    generate_implied_end_tags();
    pop_until(id);
    formatting_.clear_to_marker();
    mode_ = insertion_mode::in_row;
    return step::done;
  }
  if (start && one_of(id, {tag::caption, tag::col, tag::colgroup, tag::tbody, tag::td, tag::tfoot,
                           tag::th, tag::thead, tag::tr})) {
    if (!open_.any_in_scope({tag::td, tag::th}, scope::table)) return step::done;
    close_cell();
    return step::reprocess;
  }
  if (end && one_of(id, {tag::body, tag::caption, tag::col, tag::colgroup, tag::html})) return step::done;
  if (end && one_of(id, {tag::table, tag::tbody, tag::tfoot, tag::thead, tag::tr})) {
    if (!open_.in_scope(id, scope::table)) return step::done;
    // A table end tag in an ordinary cell takes four passes: the cell closes here, the tr in
    // in_row, the tbody in in_table_body, and in_table pops the table.
    close_cell();
    return step::reprocess;
  }
  return in_body(t);
}

}  // namespace html::tree
