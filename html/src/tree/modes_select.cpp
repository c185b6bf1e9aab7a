// § in select, § in select in table
//
// Inside a select only html, option, optgroup, select, input, keygen,
// textarea, script and template start tags do anything; every other start
// tag is dropped (so markup such as <a> there yields no element).

#include "tree/element_kinds.h"
#include "tree/tree_builder.h"

namespace html::tree {

// Keeps option and optgroup elements from nesting wrongly by closing the open one before the next
// is inserted, and leaves the select when a tag shows that it is over. Leaving means popping
// through the select and then calling reset_insertion_mode, which picks the mode from what remains
// on the stack. in_select_in_table looks for table tags first and hands everything else to
// in_select.
step tree_builder::in_select(token& t) {
  switch (t.type) {
    case token_type::character:
      // NUL characters are dropped.
      for_each_run_between_nuls(t.data, [this](std::string_view run, bool) { insert_text(run); });
      return step::done;
    case token_type::start_tag:
      switch (tag_of(t)) {
        case tag::html:
          return in_body(t);
        case tag::option:
          if (is_html(current(), tag::option)) open_.pop();
          insert_html_element(t);
          return step::done;
        case tag::optgroup:
          // The order matters: an optgroup can only be current once the option inside it has been
          // popped.
          if (is_html(current(), tag::option)) open_.pop();
          if (is_html(current(), tag::optgroup)) open_.pop();
          insert_html_element(t);
          return step::done;
        case tag::select:
          // Read as </select>.
          if (!open_.in_scope(tag::select, scope::select)) return step::done;
          pop_until(tag::select);
          reset_insertion_mode();
          return step::done;
        case tag::input:
        case tag::keygen:
        case tag::textarea:
          // These controls cannot stand inside a select, so it is closed and the tag is run again
          // in the mode outside. If no select is in scope, the tag is dropped.
          if (!open_.in_scope(tag::select, scope::select)) return step::done;
          pop_until(tag::select);
          reset_insertion_mode();
          return step::reprocess;
        case tag::script:
        case tag::template_:
          return in_head(t);
        default:
          return step::done;
      }
    case token_type::end_tag:
      switch (tag_of(t)) {
        case tag::optgroup:
          // An open option is closed along with its group only if it sits directly inside one.
          // With select, optgroup, option open both are popped; with select, option open neither
          // test passes and nothing happens. The size test keeps the index from going below zero.
          if (is_html(current(), tag::option) && open_.size() >= 2 &&
              is_html(open_[open_.size() - 2], tag::optgroup)) {
            open_.pop();
          }
          if (is_html(current(), tag::optgroup)) open_.pop();
          return step::done;
        case tag::option:
          if (is_html(current(), tag::option)) open_.pop();
          return step::done;
        case tag::select:
          if (!open_.in_scope(tag::select, scope::select)) return step::done;
          pop_until(tag::select);
          reset_insertion_mode();
          return step::done;
        case tag::template_:
          return in_head(t);
        default:
          return step::done;
      }
    case token_type::end_of_file:
      return in_body(t);
    default:  // comments and DOCTYPEs
      (void)shared_step(t, k_content_rules);
      return step::done;
  }
}

step tree_builder::in_select_in_table(token& t) {
  bool start = t.type == token_type::start_tag;
  bool end = t.type == token_type::end_tag;
  if (start || end) {
    tag id = tag_of(t);
    static constexpr tag_set k_table_parts = {tag::caption, tag::table, tag::tbody, tag::tfoot,
                                              tag::thead,   tag::tr,    tag::td,    tag::th};
    if (k_table_parts.has(id)) {
      // A start tag for a table part ends the select at once. An end tag does so only if its
      // element is open in table scope, so a stray one leaves the select as it is.
      if (end && !open_.in_scope(id, scope::table)) return step::done;
      pop_until(tag::select);
      reset_insertion_mode();
      return step::reprocess;
    }
  }
  return in_select(t);
}

}  // namespace html::tree
