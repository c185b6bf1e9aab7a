// § in body

#include "tree/element_kinds.h"
#include "tree/tree_builder.h"

namespace html::tree {

namespace {

// Start tags that need nothing more than closing an open p before their element is inserted.
// Headings, pre, form and list items also close a p but do more, so they have their own cases.
constexpr tag_set k_closes_p_block = {
    tag::address, tag::article, tag::aside,   tag::blockquote, tag::center, tag::details,
    tag::dialog,  tag::dir,     tag::div,     tag::dl,         tag::fieldset, tag::figcaption,
    tag::figure,  tag::footer,  tag::header,  tag::hgroup,     tag::main,   tag::menu,
    tag::nav,     tag::ol,      tag::p,       tag::search,     tag::section, tag::summary,
    tag::ul,
};

// End tags that share one rule: ignored when no such element is in scope, otherwise everything up
// to that element is closed.
constexpr tag_set k_block_end = {
    tag::address, tag::article, tag::aside,  tag::blockquote, tag::button,   tag::center,
    tag::details, tag::dialog,  tag::dir,    tag::div,        tag::dl,       tag::fieldset,
    tag::figcaption, tag::figure, tag::footer, tag::header,   tag::hgroup,   tag::listing,
    tag::main,    tag::menu,    tag::nav,    tag::ol,         tag::pre,      tag::search,
    tag::section, tag::summary, tag::ul,
};

constexpr tag_set k_formatting_end = {tag::a,  tag::b,    tag::big,   tag::code,   tag::em,
                                      tag::font, tag::i,  tag::nobr,  tag::s,      tag::small,
                                      tag::strike, tag::strong, tag::tt, tag::u};

}  // namespace

// Other insertion modes may borrow these rules while mode_ keeps their own value, which is why the
// select case below can still tell that it is inside a table. A result of step::reprocess sends
// the token round again, after its name or the mode has changed.
step tree_builder::in_body(token& t) {
  switch (t.type) {
    case token_type::character:
      return in_body_characters(t);
    case token_type::start_tag:
      return in_body_start_tag(t);
    case token_type::end_tag:
      return in_body_end_tag(t);
    case token_type::end_of_file:
      return in_body_end_of_file(t);
    default:  // comments and DOCTYPEs
      (void)shared_step(t, k_content_rules);
      return step::done;
  }
}

// NUL characters are dropped; the runs between them are inserted.
step tree_builder::in_body_characters(token& t) {
  // Formatting is reopened at most once per token, and only when there is text to insert. For "a",
  // NUL, "b" it happens before "a" and not again before "b"; a token of NULs alone reopens
  // nothing.
  bool reconstructed = false;
  for_each_run_between_nuls(t.data, [this, &reconstructed](std::string_view run, bool) {
    if (run.empty()) return;
    if (!reconstructed) {
      reconstruct_formatting();
      reconstructed = true;
    }
    insert_text(run);
    // Text other than white space rules out a later frameset; white space alone does not.
    if (frameset_ok_ && !all_space(run)) frameset_ok_ = false;
  });
  return step::done;
}

step tree_builder::in_body_end_of_file(token& t) {
  // With templates still open, the end of input goes to the template rules instead of stopping
  // here.
  if (!template_modes_.empty()) return in_template(t);
  return step::done;  // stop parsing
}

step tree_builder::in_body_start_tag(token& t) {
  tag id = tag_of(t);
  if (k_closes_p_block.has(id)) {
    // Button scope stops the search at an enclosing button: in <p><button><div> the p outside the
    // button stays open.
    if (open_.in_scope(tag::p, scope::button)) close_p_element();
    insert_html_element(t);
    return step::done;
  }
  // a and nobr are left to the switch, because an earlier one still open has to be closed first.
  if (k_formatting.has(id) && id != tag::a && id != tag::nobr) {
    // Reopen first, then insert, so that the new element nests inside the formatting elements
    // still in effect.
    reconstruct_formatting();
    formatting_.push(insert_html_element(t));
    return step::done;
  }
  switch (id) {
    case tag::html:
      // A second html tag makes no element; it can only add attributes that the root lacks.
      if (!open_.contains(tag::template_)) add_missing_attributes(open_[0], t);
      return step::done;
    case tag::body:
      // The size test comes first because it guards the access to open_[1], where the body sits
      // directly above the root.
      if (open_.size() < 2 || !is_html(open_[1], tag::body) || open_.contains(tag::template_)) {
        return step::done;
      }
      frameset_ok_ = false;
      add_missing_attributes(open_[1], t);
      return step::done;
    case tag::frameset: {
      // A frameset may replace the body only while frameset_ok_ still holds, that is, before
      // content that rules it out.
      if (open_.size() < 2 || !is_html(open_[1], tag::body) || !frameset_ok_) return step::done;
      Node* body = open_[1];
      // The body leaves the tree with its subtree, then the stack is cut back to the root, so the
      // frameset is inserted as a child of html.
      if (body->Parent) writer::remove_child(body->Parent, body);
      while (open_.size() > 1) open_.pop();
      insert_html_element(t);
      mode_ = insertion_mode::in_frameset;
      return step::done;
    }
    case tag::h1:
    case tag::h2:
    case tag::h3:
    case tag::h4:
    case tag::h5:
    case tag::h6:
      if (open_.in_scope(tag::p, scope::button)) close_p_element();
      // Only a heading that is the current node is closed: <h1><h2> gives siblings, while in
      // <h1><b><h2> the h2 nests inside the b.
      if (is_html_in(current(), k_headings)) open_.pop();
      insert_html_element(t);
      return step::done;
    case tag::pre:
    case tag::listing:
      if (open_.in_scope(tag::p, scope::button)) close_p_element();
      insert_html_element(t);
      skip_newline_ = true;
      frameset_ok_ = false;
      return step::done;
    case tag::form: {
      bool in_template = open_.contains(tag::template_);
      // A form inside another is ignored, except in a template, where form_ neither blocks the new
      // form nor is set to it.
      if (form_ && !in_template) return step::done;
      if (open_.in_scope(tag::p, scope::button)) close_p_element();
      Node* form = insert_html_element(t);
      if (!in_template) form_ = form;
      return step::done;
    }
    case tag::li:
      frameset_ok_ = false;
      // An open li with no other special element above it is closed first.
      if (open_.topmost(tag::li) >= 0 && open_.topmost(tag::li) >= open_.boundary(scope::list_item_close)) {
        generate_implied_end_tags(tag::li);
        pop_until(tag::li);
      }
      if (open_.in_scope(tag::p, scope::button)) close_p_element();
      insert_html_element(t);
      return step::done;
    case tag::dd:
    case tag::dt: {
      frameset_ok_ = false;
      auto i = open_.topmost_of({tag::dd, tag::dt});
      // With html, body, dl, dt, dl open (indexes 0 to 4), the dt is at 3 but the inner dl puts
      // the boundary at 4, so the outer dt stays open. Without the inner dl the boundary is the dt
      // itself, 3 >= 3, and it is closed.
      if (i >= 0 && i >= open_.boundary(scope::list_item_close)) {
        // Whichever of the two is open gets closed, so a dd start tag also ends a dt. Its tag is
        // taken before the pops remove the entry.
        tag open_tag = tag_of(open_[i]);
        generate_implied_end_tags(open_tag);
        pop_until(open_tag);
      }
      if (open_.in_scope(tag::p, scope::button)) close_p_element();
      insert_html_element(t);
      return step::done;
    }
    case tag::plaintext:
      if (open_.in_scope(tag::p, scope::button)) close_p_element();
      insert_html_element(t);
      // The tokenizer does not leave this state again: the rest of the input is text.
      switch_tokenizer(tokenizer_state::plaintext);
      return step::done;
    case tag::button:
      if (open_.in_scope(tag::button, scope::default_scope)) {
        generate_implied_end_tags();
        pop_until(tag::button);
      }
      reconstruct_formatting();
      insert_html_element(t);
      frameset_ok_ = false;
      return step::done;
    case tag::a: {
      // An a still active (after the last marker) is closed first.
      if (std::ptrdiff_t active = formatting_.last_after_marker(tag::a); active >= 0) {
        // The element is kept by pointer, not by index, because the adoption agency below may
        // change both lists. Each list is then searched again, and e is removed only where it is
        // still present.
        Node* e = formatting_[static_cast<std::size_t>(active)];
        token end{};
        end.type = token_type::end_tag;
        end.name = "a";
        if (!adoption_agency(end)) in_body_any_other_end_tag(end);
        auto entry = formatting_.index_of(e);
        if (entry >= 0) formatting_.erase(static_cast<std::size_t>(entry));
        auto index = open_.index_of(e);
        if (index >= 0) open_.remove_at(static_cast<std::size_t>(index));
      }
      reconstruct_formatting();
      formatting_.push(insert_html_element(t));
      return step::done;
    }
    case tag::nobr:
      reconstruct_formatting();
      // Tested after reconstruction, which may itself have just reopened an active nobr.
      if (open_.in_scope(tag::nobr, scope::default_scope)) {
        token end{};
        end.type = token_type::end_tag;
        end.name = "nobr";
        if (!adoption_agency(end)) in_body_any_other_end_tag(end);
        // Closing the old nobr can also close formatting elements inside it that are still active.
        // In <nobr><b><nobr> the b is closed along with the first nobr and reopened here, around
        // the second.
        reconstruct_formatting();
      }
      formatting_.push(insert_html_element(t));
      return step::done;
    case tag::applet:
    case tag::marquee:
    case tag::object:
      reconstruct_formatting();
      insert_html_element(t);
      // Hides the earlier formatting entries from the content of this element; the matching end
      // tag clears back to the marker.
      formatting_.push_marker();
      frameset_ok_ = false;
      return step::done;
    case tag::table:
      // In quirks mode an open p is kept, and the table becomes its descendant.
      if (quirks_ != quirks_mode::quirks && open_.in_scope(tag::p, scope::button)) close_p_element();
      insert_html_element(t);
      frameset_ok_ = false;
      mode_ = insertion_mode::in_table;
      return step::done;
    case tag::area:
    case tag::br:
    case tag::embed:
    case tag::img:
    case tag::keygen:
    case tag::wbr:
      reconstruct_formatting();
      insert_html_element(t);
      // These elements have no content, so they leave the stack at once and what follows becomes a
      // sibling.
      open_.pop();
      frameset_ok_ = false;
      return step::done;
    case tag::input:
      reconstruct_formatting();
      insert_html_element(t);
      open_.pop();
      // A hidden input shows nothing, so it does not rule out a later frameset.
      if (!is_hidden_input(t)) frameset_ok_ = false;
      return step::done;
    case tag::param:
    case tag::source:
    case tag::track:
      insert_html_element(t);
      open_.pop();
      return step::done;
    case tag::hr:
      if (open_.in_scope(tag::p, scope::button)) close_p_element();
      insert_html_element(t);
      open_.pop();
      frameset_ok_ = false;
      return step::done;
    case tag::image:
      // Renamed and sent round again, so that the img case handles it.
      t.name = "img";
      return step::reprocess;
    case tag::textarea:
      insert_html_element(t);
      skip_newline_ = true;
      switch_tokenizer(tokenizer_state::rcdata);
      // Saved before mode_ is overwritten, as the text mode has to return to it when the element
      // ends.
      original_mode_ = mode_;
      frameset_ok_ = false;
      mode_ = insertion_mode::text;
      return step::done;
    case tag::xmp:
      if (open_.in_scope(tag::p, scope::button)) close_p_element();
      reconstruct_formatting();
      frameset_ok_ = false;
      parse_text_element(t, tokenizer_state::rawtext);
      return step::done;
    case tag::iframe:
      frameset_ok_ = false;
      parse_text_element(t, tokenizer_state::rawtext);
      return step::done;
    case tag::noembed:
    case tag::noscript:  // scripting is on
      parse_text_element(t, tokenizer_state::rawtext);
      return step::done;
    case tag::select:
      reconstruct_formatting();
      insert_html_element(t);
      frameset_ok_ = false;
      switch (mode_) {
        case insertion_mode::in_table:
        case insertion_mode::in_caption:
        case insertion_mode::in_table_body:
        case insertion_mode::in_row:
        case insertion_mode::in_cell:
          mode_ = insertion_mode::in_select_in_table;
          break;
        default:
          mode_ = insertion_mode::in_select;
          break;
      }
      return step::done;
    case tag::optgroup:
    case tag::option:
      // Only an option that is the current node is closed; an open optgroup stays, so an optgroup
      // start tag may nest here.
      if (is_html(current(), tag::option)) open_.pop();
      reconstruct_formatting();
      insert_html_element(t);
      return step::done;
    case tag::rb:
    case tag::rtc:
      if (open_.in_scope(tag::ruby, scope::default_scope)) generate_implied_end_tags();
      insert_html_element(t);
      return step::done;
    case tag::rp:
    case tag::rt:
      // The argument names the tag to spare: an open rtc stays open to hold the new rt or rp,
      // whereas the rb and rtc case above closes it.
      if (open_.in_scope(tag::ruby, scope::default_scope)) generate_implied_end_tags(tag::rtc);
      insert_html_element(t);
      return step::done;
    case tag::math:
    case tag::svg:
      reconstruct_formatting();
      insert_foreign_element(t, id == tag::math ? k_math : k_svg);
      // Self-closing syntax counts for foreign elements; on the ordinary HTML elements above the
      // slash has no effect.
      if (t.self_closing) open_.pop();
      return step::done;
    case tag::caption:
    case tag::col:
    case tag::colgroup:
    case tag::frame:
    case tag::head:
    case tag::tbody:
    case tag::td:
    case tag::tfoot:
    case tag::th:
    case tag::thead:
    case tag::tr:
      // These tags have no place here, so the tag is dropped while the text after it is still
      // inserted.
      return step::done;
    default:
      if (k_head_content.has(id)) return in_head(t);
      reconstruct_formatting();
      insert_html_element(t);
      return step::done;
  }
}

step tree_builder::in_body_end_tag(token& t) {
  tag id = tag_of(t);
  if (k_block_end.has(id)) {
    if (!open_.in_scope(id, scope::default_scope)) return step::done;
    // Ends elements whose end tag may be left out, such as an open p; pop_until then removes
    // whatever else is still above the target.
    generate_implied_end_tags();
    pop_until(id);
    return step::done;
  }
  if (k_formatting_end.has(id)) {
    if (!adoption_agency(t)) in_body_any_other_end_tag(t);
    return step::done;
  }
  switch (id) {
    case tag::template_:
      return in_head(t);
    case tag::body:
      if (!open_.in_scope(tag::body, scope::default_scope)) return step::done;
      // Only the mode changes: the body stays on the stack, so content that follows can still be
      // put into it.
      mode_ = insertion_mode::after_body;
      return step::done;
    case tag::html:
      if (!open_.in_scope(tag::body, scope::default_scope)) return step::done;
      mode_ = insertion_mode::after_body;
      // Read as the end of the body first; the same token is then handled again under the new
      // mode.
      return step::reprocess;
    case tag::form: {
      if (!open_.contains(tag::template_)) {
        Node* node = form_;
        // Cleared even when the form turns out not to be in scope, so a later form start tag is
        // not blocked by it.
        form_ = nullptr;
        if (!node) return step::done;
        auto i = open_.index_of(node);
        if (!open_.index_in_scope(i, scope::default_scope)) return step::done;
        generate_implied_end_tags();
        // Taken out of the stack without popping what is above it: after <form><div></form> the
        // div is still open.
        open_.remove_at(static_cast<std::size_t>(i));
        return step::done;
      }
      if (!open_.in_scope(tag::form, scope::default_scope)) return step::done;
      generate_implied_end_tags();
      pop_until(tag::form);
      return step::done;
    }
    case tag::p:
      // An end tag with no p to close yields an empty p element.
      if (!open_.in_scope(tag::p, scope::button)) insert_html_element(tag::p);
      close_p_element();
      return step::done;
    case tag::li:
      // List item scope ends at the nearest list, so an </li> inside a nested ul does not close
      // the li around that ul.
      if (!open_.in_scope(tag::li, scope::list_item)) return step::done;
      generate_implied_end_tags(tag::li);
      pop_until(tag::li);
      return step::done;
    case tag::dd:
    case tag::dt:
      if (!open_.in_scope(id, scope::default_scope)) return step::done;
      generate_implied_end_tags(id);
      pop_until(id);
      return step::done;
    case tag::h1:
    case tag::h2:
    case tag::h3:
    case tag::h4:
    case tag::h5:
    case tag::h6: {
      const std::initializer_list<tag> k_h = {tag::h1, tag::h2, tag::h3, tag::h4, tag::h5, tag::h6};
      // Heading end tags need not match in level: </h2> also closes an open h1.
      if (!open_.any_in_scope(k_h, scope::default_scope)) return step::done;
      generate_implied_end_tags();
      pop_until_any(k_h);
      return step::done;
    }
    case tag::applet:
    case tag::marquee:
    case tag::object:
      if (!open_.in_scope(id, scope::default_scope)) return step::done;
      generate_implied_end_tags();
      pop_until(id);
      // Drops the formatting entries made inside the element, so that they are not reopened after
      // it.
      formatting_.clear_to_marker();
      return step::done;
    case tag::br: {
      // Read as a <br> start tag without attributes.
      reconstruct_formatting();
      insert_html_element(tag::br);
      open_.pop();
      frameset_ok_ = false;
      return step::done;
    }
    default:
      in_body_any_other_end_tag(t);
      return step::done;
  }
}

void tree_builder::in_body_any_other_end_tag(const token& t) {
  // The topmost HTML element of that name, unless a special element is
  // above it (then the tag is ignored).
  tag id = tag_of(t);
  // Names without a tag of their own share tag::unknown, so those are matched by name instead.
  auto i = id != tag::unknown ? open_.topmost(id) : open_.topmost_unknown(t.name);
  // In <span><div></span> the span is at index 2 and the special div at 3; since 2 < 3 the end tag
  // is ignored.
  if (i < 0 || i < open_.boundary(scope::special)) return;
  // Elements of the tag's own name are spared here. The loop then pops down to a size of i, which
  // takes the match too: i = 2 leaves entries 0 and 1.
  generate_implied_end_tags(id);
  while (open_.size() > static_cast<std::size_t>(i)) open_.pop();
}

}  // namespace html::tree
