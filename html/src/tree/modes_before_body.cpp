// The insertion modes from the start of the document up to the body:
// initial, before html, before head, in head, after head.
//
// "in head noscript" never arises: scripting is always on, so noscript in
// the head is raw text.
#include <algorithm>

#include "record_writer.h"
#include "tree/element_kinds.h"
#include "tree/tree_builder.h"

namespace html::tree {

namespace {

// Carries a document from its doctype to the start of the body, making up the html, head and body
// elements that the input leaves out. A mode lets shared_step take what it can, then acts on the
// tags it knows. A token that belongs further on makes it create or close the pending element,
// advance mode_ and return step::reprocess, so that the next mode sees the same token; step::done
// means the token is used up or dropped. head_ is set in before_head and needed again in
// after_head.
bool is_end_tag_of(const token& t, std::initializer_list<tag> tags) {
  if (t.type != token_type::end_tag) return false;
  tag id = tag_of(t);
  return std::find(tags.begin(), tags.end(), id) != tags.end();
}

Node* doctype_node(Document& doc, const token& t) {
  Node* n = writer::create(doc, NodeType::DoctypeNode, t.name);
  // Counts the ids by the same flags that are tested below, so k never runs past the allocated
  // attributes. With only a system id, ids is 1 and "system" lands at index 0. A present but empty
  // id still gets its attribute.
  std::size_t ids = (t.has_public_id ? 1u : 0u) + (t.has_system_id ? 1u : 0u);
  writer::set(n->Attr, writer::allocate_attributes(doc, ids));
  std::size_t k = 0;
  auto set = [&](std::string_view key, std::string_view val) {
    Attribute& a = n->Attr[k++];
    writer::set(a.Key, key);
    writer::set(a.Val, val);
  };
  if (t.has_public_id) set("public", t.public_id);
  if (t.has_system_id) set("system", t.system_id);
  return n;
}

}  // namespace

// § initial
step tree_builder::initial(token& t) {
  if (t.type == token_type::doctype) {
    writer::append_child(doc_.root(), doctype_node(doc_, t));
    set_quirks_from(t);
    mode_ = insertion_mode::before_html;
    return step::done;
  }
  if (shared_step(t, k_before_html_rules)) return step::done;
  // No doctype came before this token, so the document falls into quirks mode; the token itself is
  // still left for before_html.
  quirks_ = quirks_mode::quirks;
  mode_ = insertion_mode::before_html;
  return step::reprocess;
}

// § before html
step tree_builder::before_html(token& t) {
  if (shared_step(t, k_before_html_rules)) return step::done;
  switch (t.type) {
    case token_type::start_tag:
      if (tag_of(t) == tag::html) {
        Node* html = create_element(t, {});
        writer::append_child(doc_.root(), html);
        open_.push(html);
        mode_ = insertion_mode::before_head;
        return step::done;
      }
      break;
    case token_type::end_tag:
      // Only these four end tags go on to create the html element; a stray p end tag, say, is
      // dropped.
      if (!is_end_tag_of(t, {tag::head, tag::body, tag::html, tag::br})) return step::done;
      break;
    default:
      break;
  }
  Node* html = create_element(tag::html);
  writer::append_child(doc_.root(), html);
  open_.push(html);
  mode_ = insertion_mode::before_head;
  return step::reprocess;
}

// § before head
step tree_builder::before_head(token& t) {
  if (shared_step(t, k_before_head_rules)) return step::done;
  switch (t.type) {
    case token_type::start_tag: {
      tag id = tag_of(t);
      if (id == tag::html) return in_body(t);
      if (id == tag::head) {
        head_ = insert_html_element(t);
        mode_ = insertion_mode::in_head;
        return step::done;
      }
      break;
    }
    case token_type::end_tag:
      if (!is_end_tag_of(t, {tag::head, tag::body, tag::html, tag::br})) return step::done;
      break;
    default:
      break;
  }
  head_ = insert_html_element(tag::head);
  mode_ = insertion_mode::in_head;
  return step::reprocess;
}

// § in head
step tree_builder::in_head(token& t) {
  if (shared_step(t, k_head_rules)) return step::done;
  switch (t.type) {
    case token_type::start_tag:
      switch (tag_of(t)) {
        case tag::html:
          return in_body(t);
        case tag::base:
        case tag::basefont:
        case tag::bgsound:
        case tag::link:
        case tag::meta:
          insert_html_element(t);
          open_.pop();
          return step::done;
        case tag::title:
          parse_text_element(t, tokenizer_state::rcdata);
          return step::done;
        case tag::noscript:  // scripting is on
        case tag::noframes:
        case tag::style:
          parse_text_element(t, tokenizer_state::rawtext);
          return step::done;
        case tag::script:
          parse_text_element(t, tokenizer_state::script_data);
          return step::done;
        case tag::template_:
          // While SVG or MathML is open, a template handled here ends tree
          // building; the rest of the input is read and dropped.
          if (open_.foreign_count() > 0) {
            stop_building();
            return step::done;
          }
          insert_html_element(t);
          // The open element, the marker and the template_modes_ entry belong together: closing
          // the template, on its end tag below or at end of file in in_template, undoes all three.
          formatting_.push_marker();
          frameset_ok_ = false;
          mode_ = insertion_mode::in_template;
          template_modes_.push_back(insertion_mode::in_template);
          return step::done;
        case tag::head:
          return step::done;
        default:
          break;
      }
      break;
    case token_type::end_tag:
      switch (tag_of(t)) {
        case tag::head:
          open_.pop();
          mode_ = insertion_mode::after_head;
          return step::done;
        case tag::body:
        case tag::html:
        case tag::br:
          break;
        case tag::template_:
          // With no template open there would be no entry in template_modes_ to pop, so the tag is
          // dropped before anything changes.
          if (!open_.contains(tag::template_)) return step::done;
          generate_implied_end_tags_thoroughly();
          pop_until(tag::template_);
          formatting_.clear_to_marker();
          template_modes_.pop_back();
          reset_insertion_mode();
          return step::done;
        default:
          return step::done;
      }
      break;
    default:
      break;
  }
  // Modes that borrow in_head, such as in_table, pass only tags handled above; falling through to
  // here from them would pop the wrong element and move mode_ to after_head.
  open_.pop();  // the head
  mode_ = insertion_mode::after_head;
  return step::reprocess;
}

// § after head
step tree_builder::after_head(token& t) {
  if (shared_step(t, k_head_rules)) return step::done;
  switch (t.type) {
    case token_type::start_tag:
      if (k_head_content.has(tag_of(t))) {
        // Back into the head for this one element.
        open_.push(head_);
        step s = in_head(t);
        // Removed by index rather than popped, since a template start tag leaves its element open
        // above the head: html, head, template becomes html, template.
        auto i = open_.index_of(head_);
        if (i >= 0) open_.remove_at(static_cast<std::size_t>(i));
        return s;
      }
      switch (tag_of(t)) {
        case tag::html:
          return in_body(t);
        case tag::body:
          insert_html_element(t);
          // A body tag in the input rules out a later frameset; the body made up below leaves
          // frameset_ok_ alone.
          frameset_ok_ = false;
          mode_ = insertion_mode::in_body;
          return step::done;
        case tag::frameset:
          insert_html_element(t);
          mode_ = insertion_mode::in_frameset;
          return step::done;
        case tag::head:
          return step::done;
        default:
          break;
      }
      break;
    case token_type::end_tag:
      switch (tag_of(t)) {
        case tag::template_:
          return in_head(t);
        case tag::body:
        case tag::html:
        case tag::br:
          break;
        default:
          return step::done;
      }
      break;
    default:
      break;
  }
  insert_html_element(tag::body);
  mode_ = insertion_mode::in_body;
  return step::reprocess;
}

}  // namespace html::tree
