// The modes after the body and the frameset ones: after body, in frameset,
// after frameset, after after body, after after frameset.
#include "tree/element_kinds.h"
#include "tree/tree_builder.h"

namespace html::tree {

// § after body
step tree_builder::after_body(token& t) {
  if (shared_step(t, k_after_body_rules)) return step::done;
  switch (t.type) {
    case token_type::start_tag:
      // The tag is passed on without a change of mode here, so the parser is still after the body
      // when the next token comes.
      if (tag_of(t) == tag::html) return in_body(t);
      break;
    case token_type::end_tag:
      if (tag_of(t) == tag::html) {
        mode_ = insertion_mode::after_after_body;
        return step::done;
      }
      break;
    case token_type::end_of_file:
      return step::done;  // stop parsing
    default:
      break;
  }
  // Anything left over, such as a p start tag after the body's end tag, switches back to the body
  // mode and is run again there.
  mode_ = insertion_mode::in_body;
  return step::reprocess;
}

// § in frameset
step tree_builder::in_frameset(token& t) {
  // The default case below counts on this step having taken text, comments and DOCTYPEs, so that
  // only end of file reaches it.
  if (shared_step(t, k_frameset_rules)) return step::done;
  switch (t.type) {
    case token_type::start_tag:
      switch (tag_of(t)) {
        case tag::html:
          return in_body(t);
        case tag::frameset:
          insert_html_element(t);
          return step::done;
        case tag::frame:
          insert_html_element(t);
          // A frame has no contents, so it is popped at once and the frameset around it stays
          // current.
          open_.pop();
          return step::done;
        case tag::noframes:
          return in_head(t);
        default:
          return step::done;
      }
    case token_type::end_tag:
      if (tag_of(t) == tag::frameset) {
        // A single entry is the root element, which must stay on the stack.
        if (open_.size() == 1) return step::done;
        open_.pop();
        // With html, frameset, frameset open, the first end tag leaves a frameset current and the
        // mode stays; the second leaves html current and ends the mode.
        if (!is_html(current(), tag::frameset)) mode_ = insertion_mode::after_frameset;
      }
      return step::done;
    default:  // end of file: stop parsing
      return step::done;
  }
}

// § after frameset
step tree_builder::after_frameset(token& t) {
  if (shared_step(t, k_frameset_rules)) return step::done;
  switch (t.type) {
    case token_type::start_tag:
      if (tag_of(t) == tag::html) return in_body(t);
      if (tag_of(t) == tag::noframes) return in_head(t);
      return step::done;
    case token_type::end_tag:
      // Only the mode changes; the html element stays on the stack.
      if (tag_of(t) == tag::html) mode_ = insertion_mode::after_after_frameset;
      return step::done;
    default:  // end of file: stop parsing
      return step::done;
  }
}

// § after after body
step tree_builder::after_after_body(token& t) {
  if (shared_step(t, k_after_after_body_rules)) return step::done;
  switch (t.type) {
    case token_type::start_tag:
      if (tag_of(t) == tag::html) return in_body(t);
      break;
    case token_type::end_of_file:
      return step::done;
    default:
      break;
  }
  mode_ = insertion_mode::in_body;
  return step::reprocess;
}

// § after after frameset
step tree_builder::after_after_frameset(token& t) {
  if (shared_step(t, k_after_after_frameset_rules)) return step::done;
  if (t.type == token_type::start_tag) {
    if (tag_of(t) == tag::html) return in_body(t);
    if (tag_of(t) == tag::noframes) return in_head(t);
  }
  // Unlike after after body, leftover tokens are dropped and not sent back to the body mode, since
  // a frameset document has no body to take them.
  return step::done;
}

}  // namespace html::tree
