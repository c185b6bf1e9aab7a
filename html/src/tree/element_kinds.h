/*
 * Sorts nodes into the categories that the tree construction rules ask about. Each predicate
 * combines a node's namespace with its tag, because the same tag value can occur in HTML, SVG and
 * MathML. The tag sets are compile-time constants that the predicates and the insertion mode code
 * test for membership. Nothing here changes a node or keeps state.
 */
#pragma once
/// \file
/// The element categories of tree construction, as predicates on nodes.

#include <string_view>

#include "html/document.h"
#include "tree/tag_set.h"

namespace html::tree {

// These are compared with a node's Namespace; an HTML node is recognised by an empty one.
inline constexpr std::string_view k_svg = "svg";
inline constexpr std::string_view k_math = "math";

// Ignores the namespace: an SVG title and an HTML title give the same tag, so callers have to
// check the namespace as well.
[[nodiscard]] inline tag tag_of(const Node* n) noexcept { return static_cast<tag>(n->DataAtom); }

[[nodiscard]] inline bool is_html(const Node* n) noexcept { return n->Namespace.empty(); }

[[nodiscard]] inline bool is_html(const Node* n, tag t) noexcept {
  return n->Namespace.empty() && n->DataAtom == static_cast<std::uint32_t>(t);
}

// The namespace test comes with the set lookup because the sets hold bare tags and would match
// foreign elements too.
[[nodiscard]] inline bool is_html_in(const Node* n, const tag_set& s) noexcept {
  return n->Namespace.empty() && s.has(tag_of(n));
}

[[nodiscard]] inline bool is_math(const Node* n, tag t) noexcept {
  return n->Namespace == k_math && n->DataAtom == static_cast<std::uint32_t>(t);
}

[[nodiscard]] inline bool is_svg(const Node* n, tag t) noexcept {
  return n->Namespace == k_svg && n->DataAtom == static_cast<std::uint32_t>(t);
}

// Applies to HTML nodes only; is_special judges MathML and SVG nodes by their own short lists.
inline constexpr tag_set k_special_html = {
    tag::address, tag::applet,   tag::area,      tag::article,  tag::aside,    tag::base,
    tag::basefont, tag::bgsound, tag::blockquote, tag::body,    tag::br,       tag::button,
    tag::caption, tag::center,   tag::col,       tag::colgroup, tag::dd,       tag::details,
    tag::dir,     tag::div,      tag::dl,        tag::dt,       tag::embed,    tag::fieldset,
    tag::figcaption, tag::figure, tag::footer,   tag::form,     tag::frame,    tag::frameset,
    tag::h1,      tag::h2,       tag::h3,        tag::h4,       tag::h5,       tag::h6,
    tag::head,    tag::header,   tag::hgroup,    tag::hr,       tag::html,     tag::iframe,
    tag::img,     tag::input,    tag::keygen,    tag::li,       tag::link,     tag::listing,
    tag::main,    tag::marquee,  tag::menu,      tag::meta,     tag::nav,      tag::noembed,
    tag::noframes, tag::noscript, tag::object,   tag::ol,       tag::p,        tag::param,
    tag::plaintext, tag::pre,    tag::script,    tag::search,   tag::section,  tag::select,
    tag::source,  tag::style,    tag::summary,   tag::table,    tag::tbody,    tag::td,
    tag::template_, tag::textarea, tag::tfoot,   tag::th,       tag::thead,    tag::title,
    tag::tr,      tag::track,    tag::ul,        tag::wbr,      tag::xmp,
};

/// The start tags that in head handles wherever they come (from in body,
/// after head, in template).
inline constexpr tag_set k_head_content = {tag::base,     tag::basefont, tag::bgsound, tag::link,
                                           tag::meta,     tag::noframes, tag::script,  tag::style,
                                           tag::template_, tag::title};

// Holds bare tags, so it is meaningful only together with the MathML namespace test below.
inline constexpr tag_set k_math_text_integration = {tag::mi, tag::mo, tag::mn, tag::ms, tag::mtext};

/// MathML mi/mo/mn/ms/mtext.
[[nodiscard]] inline bool is_mathml_text_integration_point(const Node* n) noexcept {
  return n->Namespace == k_math && k_math_text_integration.has(tag_of(n));
}

/// SVG foreignObject/desc/title, or MathML annotation-xml with an HTML encoding.
[[nodiscard]] bool is_html_integration_point(const Node* n) noexcept;

// Special elements stop the search for a matching open element, for instance when in body handles
// an ordinary end tag. The namespace picks the list: HTML uses the set, MathML and the rest use
// the names below.
[[nodiscard]] inline bool is_special(const Node* n) noexcept {
  if (n->Namespace.empty()) return k_special_html.has(tag_of(n));
  if (n->Namespace == k_math) {
    // Here annotation-xml counts whatever its encoding is, unlike in is_html_integration_point.
    return is_mathml_text_integration_point(n) || tag_of(n) == tag::annotation_xml;
  }
  // A namespace that is neither empty nor MathML is judged by the SVG names.
  tag t = tag_of(n);
  return t == tag::foreignobject || t == tag::desc || t == tag::title;
}

/// The formatting elements, kept in the list of active formatting elements.
inline constexpr tag_set k_formatting = {tag::a,      tag::b,     tag::big,    tag::code,
                                         tag::em,     tag::font,  tag::i,      tag::nobr,
                                         tag::s,      tag::small, tag::strike, tag::strong,
                                         tag::tt,     tag::u};

/// Elements whose end tags "generate implied end tags" pops.
inline constexpr tag_set k_implied_end = {tag::dd,       tag::dt, tag::li, tag::optgroup, tag::option,
                                          tag::p,        tag::rb, tag::rp, tag::rt,       tag::rtc};

/// The same, thoroughly (at the end of a template or a cell).
inline constexpr tag_set k_implied_end_thorough =
    k_implied_end + tag_set{tag::caption, tag::colgroup, tag::tbody, tag::td,
                            tag::tfoot,   tag::th,       tag::thead, tag::tr};

// In body pops a current node from this set when another heading starts, so an h2 start tag
// directly inside an h1 makes siblings, not a nested pair.
inline constexpr tag_set k_headings = {tag::h1, tag::h2, tag::h3, tag::h4, tag::h5, tag::h6};

}  // namespace html::tree
