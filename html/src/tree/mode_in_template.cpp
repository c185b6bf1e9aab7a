// § in template
#include "tree/element_kinds.h"
#include "tree/tree_builder.h"

namespace html::tree {

// Uses a start tag inside a template to pick the mode that suits its contents, then hands the
// token on to that mode. Text goes to in_body, while head content and the template end tag go to
// in_head.
step tree_builder::in_template(token& t) {
  auto switch_to = [this](insertion_mode m) {
    // Replaces the top entry instead of pushing, so template_modes_ keeps the one entry per open
    // template that in_head pushed.
    template_modes_.pop_back();
    template_modes_.push_back(m);
    mode_ = m;
    return step::reprocess;
  };
  if (shared_step(t, k_content_rules)) return step::done;
  switch (t.type) {
    case token_type::character:
      return in_body(t);
    case token_type::start_tag:
      if (k_head_content.has(tag_of(t))) return in_head(t);
      switch (tag_of(t)) {
        case tag::caption:
        case tag::colgroup:
        case tag::tbody:
        case tag::tfoot:
        case tag::thead:
          return switch_to(insertion_mode::in_table);
        case tag::col:
          return switch_to(insertion_mode::in_column_group);
        case tag::tr:
          // in_table would wrap this tr in a new tbody; in_table_body inserts it directly.
          return switch_to(insertion_mode::in_table_body);
        case tag::td:
        case tag::th:
          return switch_to(insertion_mode::in_row);
        default:
          return switch_to(insertion_mode::in_body);
      }
    case token_type::end_tag:
      if (tag_of(t) == tag::template_) return in_head(t);
      return step::done;
    default:  // end of file
      if (!open_.contains(tag::template_)) return step::done;  // stop parsing
      pop_until(tag::template_);
      formatting_.clear_to_marker();
      template_modes_.pop_back();
      reset_insertion_mode();
      return step::reprocess;
  }
}

}  // namespace html::tree
