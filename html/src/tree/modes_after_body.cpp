// The modes after the body and the frameset ones: after body, in frameset,
// after frameset, after after body, after after frameset.
#include "tree/element_kinds.h"
#include "tree/tree_builder.h"

namespace html::tree {

namespace {

/// Calls `f` on each run of white space in `s`; the other characters are
/// dropped (frameset documents hold no text).
template <class F>
void for_each_space_run(std::string_view s, F f) {
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && !is_space(s[i])) ++i;
    std::size_t from = i;
    while (i < s.size() && is_space(s[i])) ++i;
    if (i > from) f(s.substr(from, i - from));
  }
}

}  // namespace

// § after body
step tree_builder::after_body(token& t) {
  switch (t.type) {
    case token_type::character: {
      std::string_view space = take_leading_space(t);
      if (!space.empty()) {
        token ws = t;
        ws.data = space;
        (void)in_body(ws);
      }
      if (t.data.empty()) return step::done;
      break;
    }
    case token_type::comment:
      insert_comment(t, {open_[0], nullptr});
      return step::done;
    case token_type::doctype:
      return step::done;
    case token_type::start_tag:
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
  }
  mode_ = insertion_mode::in_body;
  return step::reprocess;
}

// § in frameset
step tree_builder::in_frameset(token& t) {
  switch (t.type) {
    case token_type::character:
      for_each_space_run(t.data, [this](std::string_view s) { insert_text(s); });
      return step::done;
    case token_type::comment:
      insert_comment(t);
      return step::done;
    case token_type::doctype:
      return step::done;
    case token_type::start_tag:
      switch (tag_of(t)) {
        case tag::html:
          return in_body(t);
        case tag::frameset:
          insert_html_element(t);
          return step::done;
        case tag::frame:
          insert_html_element(t);
          open_.pop();
          return step::done;
        case tag::noframes:
          return in_head(t);
        default:
          return step::done;
      }
    case token_type::end_tag:
      if (tag_of(t) == tag::frameset) {
        if (open_.size() == 1) return step::done;
        open_.pop();
        if (!is_html(current(), tag::frameset)) mode_ = insertion_mode::after_frameset;
      }
      return step::done;
    case token_type::end_of_file:
      return step::done;  // stop parsing
  }
  return step::done;
}

// § after frameset
step tree_builder::after_frameset(token& t) {
  switch (t.type) {
    case token_type::character:
      for_each_space_run(t.data, [this](std::string_view s) { insert_text(s); });
      return step::done;
    case token_type::comment:
      insert_comment(t);
      return step::done;
    case token_type::doctype:
      return step::done;
    case token_type::start_tag:
      if (tag_of(t) == tag::html) return in_body(t);
      if (tag_of(t) == tag::noframes) return in_head(t);
      return step::done;
    case token_type::end_tag:
      if (tag_of(t) == tag::html) mode_ = insertion_mode::after_after_frameset;
      return step::done;
    case token_type::end_of_file:
      return step::done;
  }
  return step::done;
}

// § after after body
step tree_builder::after_after_body(token& t) {
  switch (t.type) {
    case token_type::comment:
      insert_comment(t, {doc_.root(), nullptr});
      return step::done;
    case token_type::doctype:
      return in_body(t);
    case token_type::character: {
      std::string_view space = take_leading_space(t);
      if (!space.empty()) {
        token ws = t;
        ws.data = space;
        (void)in_body(ws);
      }
      if (t.data.empty()) return step::done;
      break;
    }
    case token_type::start_tag:
      if (tag_of(t) == tag::html) return in_body(t);
      break;
    case token_type::end_of_file:
      return step::done;
    case token_type::end_tag:
      break;
  }
  mode_ = insertion_mode::in_body;
  return step::reprocess;
}

// § after after frameset
step tree_builder::after_after_frameset(token& t) {
  switch (t.type) {
    case token_type::comment:
      insert_comment(t, {doc_.root(), nullptr});
      return step::done;
    case token_type::doctype:
      return in_body(t);
    case token_type::character:
      for_each_space_run(t.data, [this](std::string_view s) {
        token ws{};
        ws.type = token_type::character;
        ws.data = s;
        (void)in_body(ws);
      });
      return step::done;
    case token_type::start_tag:
      if (tag_of(t) == tag::html) return in_body(t);
      if (tag_of(t) == tag::noframes) return in_head(t);
      return step::done;
    case token_type::end_tag:
      return step::done;
    case token_type::end_of_file:
      return step::done;
  }
  return step::done;
}

}  // namespace html::tree
