// § the rules for parsing tokens in foreign content

#include "tree/element_kinds.h"
#include "tree/tree_builder.h"

namespace html::tree {

namespace {

// HTML start tags that end SVG or MathML content.
constexpr tag_set k_breakout = {
    tag::b,     tag::big,   tag::blockquote, tag::body,   tag::br,     tag::center, tag::code,
    tag::dd,    tag::div,   tag::dl,         tag::dt,     tag::em,     tag::embed,  tag::h1,
    tag::h2,    tag::h3,    tag::h4,         tag::h5,     tag::h6,     tag::head,   tag::hr,
    tag::i,     tag::img,   tag::li,         tag::listing, tag::menu,  tag::meta,   tag::nobr,
    tag::ol,    tag::p,     tag::pre,        tag::ruby,   tag::s,      tag::small,  tag::span,
    tag::strong, tag::strike, tag::sub,      tag::sup,    tag::table,  tag::tt,     tag::u,
    tag::ul,    tag::var,
};

constexpr std::string_view k_replacement_character = "\xEF\xBF\xBD";

bool is_breakout(const token& t) {
  tag id = tag_of(t);
  if (t.type == token_type::end_tag) return id == tag::br || id == tag::p;
  if (k_breakout.has(id)) return true;
  if (id != tag::font) return false;
  for (const token_attribute& a : t.attributes) {
    if (a.name == "color" || a.name == "face" || a.name == "size") return true;
  }
  return false;
}

}  // namespace

step tree_builder::foreign_content(token& t) {
  switch (t.type) {
    case token_type::character:
      // NUL characters become U+FFFD here.
      for_each_run_between_nuls(t.data, [this](std::string_view run, bool nul_follows) {
        insert_text(run);
        if (frameset_ok_ && !all_space(run)) frameset_ok_ = false;
        if (nul_follows) insert_text(k_replacement_character);
      });
      return step::done;
    case token_type::start_tag:
    case token_type::end_tag:
      if (is_breakout(t)) {
        while (!is_html(current()) && !is_mathml_text_integration_point(current()) &&
               !is_html_integration_point(current())) {
          open_.pop();
        }
        // By the insertion mode's rules directly: the current node may still
        // be a text integration point, which would send an end tag back here.
        return dispatch(t);
      }
      break;
    case token_type::end_of_file:
      return step::done;  // the dispatcher sends end of file to the modes
    default:  // comments and DOCTYPEs
      (void)shared_step(t, k_content_rules);
      return step::done;
  }

  if (t.type == token_type::start_tag) {
    insert_foreign_element(t, current()->Namespace);
    if (t.self_closing) open_.pop();
    return step::done;
  }

  // An end tag: close the nearest foreign element of that name above every
  // HTML element, or else hand the token to the insertion mode. (The current
  // node is foreign here, and the root html element is never reached.)
  std::ptrdiff_t match = open_.topmost_foreign(t.name);
  if (match >= 0 && match > open_.topmost_html()) {
    while (open_.size() > static_cast<std::size_t>(match)) open_.pop();
    return step::done;
  }
  return dispatch(t);
}

}  // namespace html::tree
