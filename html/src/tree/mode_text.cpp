// § text
#include "tree/tree_builder.h"

namespace html::tree {

step tree_builder::text(token& t) {
  switch (t.type) {
    case token_type::character:
      insert_text(t.data);
      return step::done;
    case token_type::end_of_file:
      open_.pop();
      mode_ = original_mode_;
      return step::reprocess;
    case token_type::end_tag:
      open_.pop();
      mode_ = original_mode_;
      return step::done;
    default:
      // The tokenizer yields nothing else in the text states.
      return step::done;
  }
}

}  // namespace html::tree
