#include "tree/tree_builder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/ascii.h"
#include "tree/element_kinds.h"

namespace html::tree {

std::string_view take_leading_space(token& t) noexcept {
  std::size_t n = 0;
  while (n < t.data.size() && is_space(t.data[n])) ++n;
  std::string_view space = t.data.substr(0, n);
  t.data.remove_prefix(n);
  return space;
}

bool all_space(std::string_view s) noexcept {
  return std::all_of(s.begin(), s.end(), [](char c) { return is_space(c); });
}

bool is_hidden_input(const token& t) noexcept {
  static constexpr std::string_view k_hidden = "hidden";
  for (const token_attribute& a : t.attributes) {
    if (a.name != "type") continue;
    return base::equals_ignoring_case(a.value, k_hidden);
  }
  return false;
}

void tree_scratch::clear() noexcept {
  template_modes_.clear();
  open_.clear();
  formatting_.clear();
  pending_table_text_.clear();
}

std::size_t tree_scratch::capacity_bytes() const noexcept {
  return template_modes_.capacity() * sizeof(insertion_mode) + open_.capacity_bytes() +
         formatting_.capacity_bytes() + pending_table_text_.capacity() * sizeof(std::string_view);
}

tree_builder::tree_builder(Document& doc, tokenizer& tok, tree_scratch scratch)
    : tree_scratch(std::move(scratch)), doc_(doc), tok_(tok) {
  tree_scratch::clear();
  tok_.decide_cdata_after_pending_text();
}

tree_scratch tree_builder::take_scratch() noexcept {
  tree_scratch::clear();
  return std::move(static_cast<tree_scratch&>(*this));
}

void tree_builder::run() {
  for (;;) {
    token t = tok_.next();
    if (t.type == token_type::end_of_file) {
      if (!stopped_) process(t);
      return;
    }
    // Once building has stopped the input is still tokenized to its end,
    // and every token dropped.
    if (stopped_) continue;
    process(t);
    tok_.set_cdata_allowed(!open_.empty() && !is_html(current()));
  }
}

void tree_builder::process(token& t) {
  if (skip_newline_) {
    // A line feed right after <pre>, <listing> or <textarea> is dropped.
    skip_newline_ = false;
    if (t.type == token_type::character && t.data.front() == '\n') {
      t.data.remove_prefix(1);
      if (t.data.empty()) return;
    }
  }
  while (!stopped_) {
    step s = use_html_rules(t) ? dispatch(t) : foreign_content(t);
    if (s == step::done) return;
  }
}

// The tree construction dispatcher. Without a fragment context the adjusted
// current node is the current node.
bool tree_builder::use_html_rules(const token& t) const noexcept {
  if (open_.empty()) return true;
  const Node* n = current();
  if (is_html(n) || t.type == token_type::end_of_file) return true;
  bool start = t.type == token_type::start_tag;
  bool chars = t.type == token_type::character;
  if (is_mathml_text_integration_point(n)) {
    if (chars) return true;
    if (start && t.name != "mglyph" && t.name != "malignmark") return true;
  }
  if (is_math(n, tag::annotation_xml) && start && t.name == "svg") return true;
  return (start || chars) && is_html_integration_point(n);
}

step tree_builder::dispatch(token& t) {
  switch (mode_) {
    case insertion_mode::initial: return initial(t);
    case insertion_mode::before_html: return before_html(t);
    case insertion_mode::before_head: return before_head(t);
    case insertion_mode::in_head: return in_head(t);
    case insertion_mode::after_head: return after_head(t);
    case insertion_mode::in_body: return in_body(t);
    case insertion_mode::text: return text(t);
    case insertion_mode::in_table: return in_table(t);
    case insertion_mode::in_table_text: return in_table_text(t);
    case insertion_mode::in_caption: return in_caption(t);
    case insertion_mode::in_column_group: return in_column_group(t);
    case insertion_mode::in_table_body: return in_table_body(t);
    case insertion_mode::in_row: return in_row(t);
    case insertion_mode::in_cell: return in_cell(t);
    case insertion_mode::in_select: return in_select(t);
    case insertion_mode::in_select_in_table: return in_select_in_table(t);
    case insertion_mode::in_template: return in_template(t);
    case insertion_mode::after_body: return after_body(t);
    case insertion_mode::in_frameset: return in_frameset(t);
    case insertion_mode::after_frameset: return after_frameset(t);
    case insertion_mode::after_after_body: return after_after_body(t);
    case insertion_mode::after_after_frameset: return after_after_frameset(t);
  }
  return step::done;
}

// ---------------------------------------------------------------------------
// The steps that groups of modes share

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

bool tree_builder::take_space(token& t, space_rule rule) {
  switch (rule) {
    case space_rule::own:
      return false;
    case space_rule::drop_leading:
      (void)take_leading_space(t);
      return t.data.empty();
    case space_rule::insert_leading:
      insert_text(take_leading_space(t));
      return t.data.empty();
    case space_rule::leading_to_body: {
      std::string_view space = take_leading_space(t);
      if (!space.empty()) space_to_body(t, space);
      return t.data.empty();
    }
    case space_rule::insert_runs:
      for_each_space_run(t.data, [this](std::string_view s) { insert_text(s); });
      return true;
    case space_rule::runs_to_body:
      for_each_space_run(t.data, [this, &t](std::string_view s) { space_to_body(t, s); });
      return true;
  }
  return false;
}

// White space after the body still goes into it (reopening its formatting
// elements as any text there does).
void tree_builder::space_to_body(const token& t, std::string_view space) {
  token ws = t;
  ws.data = space;
  (void)in_body(ws);
}

insert_place tree_builder::comment_place(comment_parent where) const {
  switch (where) {
    case comment_parent::current_node:
      return appropriate_place();
    case comment_parent::html_element:
      return {open_[0], nullptr};
    case comment_parent::document:
      break;
  }
  return {doc_.root(), nullptr};
}

// ---------------------------------------------------------------------------
// Node creation and insertion

insert_place tree_builder::appropriate_place(Node* override_target) const {
  Node* target = override_target ? override_target : current();
  static constexpr tag_set k_foster_targets = {tag::table, tag::tbody, tag::tfoot, tag::thead, tag::tr};
  if (!foster_parenting_ || !is_html_in(target, k_foster_targets)) return {target, nullptr};
  auto last_template = open_.topmost(tag::template_);
  auto last_table = open_.topmost(tag::table);
  // A template's contents are its ordinary children.
  if (last_template >= 0 && last_template > last_table) return {open_[last_template], nullptr};
  if (last_table < 0) return {open_[0], nullptr};
  Node* table = open_[last_table];
  if (table->Parent) return {table->Parent, table};
  return {open_[last_table - 1], nullptr};
}

Node* tree_builder::create_element(const token& t, std::string_view ns) {
  std::string_view name = t.name;
  if (ns == k_svg) name = adjust_svg_tag_name(name);
  Node* n = writer::create(doc_, NodeType::ElementNode, name, ns);
  n->DataAtom = static_cast<std::uint32_t>(tag_of(t));
  if (t.attributes.empty()) return n;
  writer::set(n->Attr, writer::allocate_attributes(doc_, t.attributes.size()));
  for (std::size_t i = 0; i < t.attributes.size(); ++i) {
    Attribute& a = n->Attr[i];
    writer::set(a.Key, t.attributes[i].name);
    writer::set(a.Val, t.attributes[i].value);
    if (ns.empty()) continue;
    if (ns == k_svg) {
      writer::set(a.Key, adjust_svg_attribute_name(a.Key));
    } else if (a.Key == "definitionurl") {
      writer::set(a.Key, "definitionURL");
    }
    if (const foreign_attribute_split* split = split_foreign_attribute(t.attributes[i].name)) {
      writer::set(a.Namespace, split->prefix);
      writer::set(a.Key, split->local);
    }
  }
  return n;
}

Node* tree_builder::create_element(tag t) {
  Node* n = writer::create(doc_, NodeType::ElementNode, tag_name(t));
  n->DataAtom = static_cast<std::uint32_t>(t);
  return n;
}

Node* tree_builder::clone_element(const Node* n) {
  Node* c = writer::create(doc_, NodeType::ElementNode, n->Data, n->Namespace);
  c->DataAtom = n->DataAtom;
  writer::set(c->Attr, writer::allocate_attributes(doc_, n->Attr.size()));
  for (std::size_t i = 0; i < n->Attr.size(); ++i) writer::set(c->Attr[i], n->Attr[i]);
  return c;
}

void tree_builder::insert_at(insert_place place, Node* n) {
  writer::insert_before(place.parent, n, place.before);
}

Node* tree_builder::insert_html_element(const token& t) {
  Node* n = create_element(t, {});
  insert_at(appropriate_place(), n);
  open_.push(n);
  return n;
}

Node* tree_builder::insert_html_element(tag t) {
  Node* n = create_element(t);
  insert_at(appropriate_place(), n);
  open_.push(n);
  return n;
}

Node* tree_builder::insert_foreign_element(const token& t, std::string_view ns) {
  Node* n = create_element(t, ns);
  insert_at(appropriate_place(), n);
  open_.push(n);
  return n;
}

void tree_builder::insert_text(std::string_view s) {
  if (s.empty()) return;
  insert_place place = appropriate_place();
  if (place.parent->Type == NodeType::DocumentNode) return;
  Node* prev = place.before ? place.before->PrevSibling : place.parent->LastChild;
  if (prev && prev->Type == NodeType::TextNode) {
    append_text(prev, s);
    return;
  }
  insert_at(place, writer::create(doc_, NodeType::TextNode, s));
}

void tree_builder::append_text(Node* text_node, std::string_view s) {
  std::string_view old = text_node->Data;
  // Runs that sit side by side in memory (the usual case: one input buffer)
  // are joined without copying.
  if (old.data() + old.size() == s.data()) {
    writer::set(text_node->Data, std::string_view(old.data(), old.size() + s.size()));
    return;
  }
  std::size_t need = old.size() + s.size();
  if (text_node == growing_text_) {
    char* buf = const_cast<char*>(old.data());  // our own arena buffer
    if (need > growing_capacity_ && writer::is_last_allocation(doc_, buf, growing_capacity_)) {
      // Nothing was allocated after it: it grows in place, exactly.
      writer::resize_last_bytes(doc_, buf, growing_capacity_, need);
      growing_capacity_ = need;
    }
    if (need <= growing_capacity_) {
      std::memcpy(buf + old.size(), s.data(), s.size());
      writer::set(text_node->Data, std::string_view(buf, need));
      return;
    }
  }
  // A first copy takes just its size (the runs that follow at once grow it
  // in place); a copy that cannot grow in place moves to twice its size, so
  // that many appends to one node cost linear time overall.
  std::size_t capacity = text_node == growing_text_ ? 2 * need : need;
  char* buf = writer::allocate_bytes(doc_, capacity);
  std::memcpy(buf, old.data(), old.size());
  std::memcpy(buf + old.size(), s.data(), s.size());
  writer::set(text_node->Data, std::string_view(buf, need));
  growing_text_ = text_node;
  growing_capacity_ = capacity;
}

void tree_builder::insert_comment(const token& t, insert_place place) {
  insert_at(place, writer::create(doc_, NodeType::CommentNode, t.data));
}

void tree_builder::add_missing_attributes(Node* element, const token& t) {
  std::size_t missing = 0;
  auto present = [element](std::string_view key, std::size_t upto) {
    for (std::size_t i = 0; i < upto; ++i) {
      if (element->Attr[i].Namespace.empty() && element->Attr[i].Key == key) return true;
    }
    return false;
  };
  std::size_t old_size = element->Attr.size();
  for (const token_attribute& a : t.attributes) {
    if (!present(a.name, old_size)) ++missing;
  }
  if (missing == 0) return;
  std::span<Attribute> merged = writer::allocate_attributes(doc_, old_size + missing);
  for (std::size_t i = 0; i < old_size; ++i) writer::set(merged[i], element->Attr[i]);
  std::size_t k = old_size;
  for (const token_attribute& a : t.attributes) {
    if (present(a.name, old_size)) continue;
    writer::set(merged[k].Key, a.name);
    writer::set(merged[k].Val, a.value);
    ++k;
  }
  writer::set(element->Attr, merged);
}

// ---------------------------------------------------------------------------
// The stack of open elements

void tree_builder::pop_until(tag t) {
  while (!open_.empty()) {
    bool last = is_html(current(), t);
    open_.pop();
    if (last) return;
  }
}

void tree_builder::pop_until_any(std::initializer_list<tag> tags) {
  while (!open_.empty()) {
    const Node* n = current();
    bool last = is_html(n) && std::find(tags.begin(), tags.end(), tag_of(n)) != tags.end();
    open_.pop();
    if (last) return;
  }
}

void tree_builder::generate_implied_end_tags(tag except) {
  while (!open_.empty()) {
    const Node* n = current();
    if (!is_html_in(n, k_implied_end) || tag_of(n) == except) return;
    open_.pop();
  }
}

void tree_builder::generate_implied_end_tags_thoroughly() {
  while (!open_.empty() && is_html_in(current(), k_implied_end_thorough)) open_.pop();
}

void tree_builder::close_p_element() {
  generate_implied_end_tags(tag::p);
  pop_until(tag::p);
}

// The topmost of these elements decides the mode; found through the stack's
// indexes instead of a walk down from the current node.
void tree_builder::reset_insertion_mode() {
  auto i = open_.topmost_of({tag::select, tag::td, tag::th, tag::tr, tag::tbody, tag::thead,
                             tag::tfoot, tag::caption, tag::colgroup, tag::table,
                             tag::template_, tag::head, tag::body, tag::frameset, tag::html});
  if (i < 0) {
    mode_ = insertion_mode::in_body;
    return;
  }
  switch (tag_of(open_[i])) {
    case tag::select: {
      // Every template or table lies below the select here.
      auto tpl = open_.topmost(tag::template_);
      auto table = open_.topmost(tag::table);
      mode_ = table > tpl ? insertion_mode::in_select_in_table : insertion_mode::in_select;
      return;
    }
    case tag::td:
    case tag::th:
      mode_ = i == 0 ? insertion_mode::in_body : insertion_mode::in_cell;
      return;
    case tag::tr: mode_ = insertion_mode::in_row; return;
    case tag::tbody:
    case tag::thead:
    case tag::tfoot: mode_ = insertion_mode::in_table_body; return;
    case tag::caption: mode_ = insertion_mode::in_caption; return;
    case tag::colgroup: mode_ = insertion_mode::in_column_group; return;
    case tag::table: mode_ = insertion_mode::in_table; return;
    case tag::template_: mode_ = template_modes_.back(); return;
    case tag::head: mode_ = i == 0 ? insertion_mode::in_body : insertion_mode::in_head; return;
    case tag::body: mode_ = insertion_mode::in_body; return;
    case tag::frameset: mode_ = insertion_mode::in_frameset; return;
    default:  // html
      mode_ = head_ ? insertion_mode::after_head : insertion_mode::before_head;
      return;
  }
}

// ---------------------------------------------------------------------------
// The list of active formatting elements

void tree_builder::reconstruct_formatting() {
  if (formatting_.empty()) return;
  std::size_t i = formatting_.size() - 1;
  if (!formatting_[i] || open_.contains(formatting_[i])) return;
  // Rewind to the entry after the last marker or open element ...
  while (i > 0 && formatting_[i - 1] && !open_.contains(formatting_[i - 1])) --i;
  // ... then reopen every entry from there, each a copy of the closed one.
  for (; i < formatting_.size(); ++i) {
    Node* copy = clone_element(formatting_[i]);
    insert_at(appropriate_place(), copy);
    open_.push(copy);
    formatting_.replace(i, copy);
  }
}

bool tree_builder::adoption_agency(const token& t) {
  tag subject = tag_of(t);
  Node* cur = current();
  if (is_html(cur, subject) && formatting_.index_of(cur) < 0) {
    open_.pop();
    return true;
  }
  for (int outer = 0; outer < 8; ++outer) {
    std::ptrdiff_t fe_entry = formatting_.last_after_marker(subject);
    if (fe_entry < 0) return false;
    Node* formatting_element = formatting_[static_cast<std::size_t>(fe_entry)];
    std::ptrdiff_t fe_index = open_.index_of(formatting_element);
    if (fe_index < 0) {
      formatting_.erase(static_cast<std::size_t>(fe_entry));
      return true;
    }
    if (!open_.index_in_scope(fe_index, scope::default_scope)) return true;

    // The furthest block: the first special element opened after it.
    std::ptrdiff_t fb_index = -1;
    for (auto i = static_cast<std::size_t>(fe_index) + 1; i < open_.size(); ++i) {
      if (is_special(open_[i])) {
        fb_index = static_cast<std::ptrdiff_t>(i);
        break;
      }
    }
    if (fb_index < 0) {
      while (open_.size() > static_cast<std::size_t>(fe_index)) open_.pop();
      formatting_.erase(static_cast<std::size_t>(fe_entry));
      return true;
    }
    Node* furthest_block = open_[fb_index];
    Node* common_ancestor = open_[fe_index - 1];
    auto bookmark = static_cast<std::size_t>(fe_entry);
    Node* last_node = furthest_block;
    std::ptrdiff_t node_index = fb_index;
    for (int inner = 1;; ++inner) {
      --node_index;
      Node* node = open_[node_index];
      if (node == formatting_element) break;
      std::ptrdiff_t entry = formatting_.index_of(node);
      if (inner > 3 && entry >= 0) {
        formatting_.erase(static_cast<std::size_t>(entry));
        if (static_cast<std::size_t>(entry) < bookmark) --bookmark;
        entry = -1;
      }
      if (entry < 0) {
        open_.remove_at(static_cast<std::size_t>(node_index));
        continue;
      }
      Node* copy = clone_element(node);
      formatting_.replace(static_cast<std::size_t>(entry), copy);
      open_.replace_at(static_cast<std::size_t>(node_index), copy);
      if (last_node == furthest_block) bookmark = static_cast<std::size_t>(entry) + 1;
      if (last_node->Parent) writer::remove_child(last_node->Parent, last_node);
      writer::append_child(copy, last_node);
      last_node = copy;
    }
    if (last_node->Parent) writer::remove_child(last_node->Parent, last_node);
    insert_at(appropriate_place(common_ancestor), last_node);

    Node* copy = clone_element(formatting_element);
    while (Node* child = furthest_block->FirstChild) {
      writer::remove_child(furthest_block, child);
      writer::append_child(copy, child);
    }
    writer::append_child(furthest_block, copy);

    formatting_.move(static_cast<std::size_t>(formatting_.index_of(formatting_element)), bookmark, copy);

    open_.remove_at(static_cast<std::size_t>(open_.index_of(formatting_element)));
    auto fb_now = static_cast<std::size_t>(open_.index_of(furthest_block));
    open_.insert_at(fb_now + 1, copy);
  }
  return true;
}

void tree_builder::parse_text_element(const token& t, tokenizer_state s) {
  insert_html_element(t);
  switch_tokenizer(s);
  original_mode_ = mode_;
  mode_ = insertion_mode::text;
}

}  // namespace html::tree
