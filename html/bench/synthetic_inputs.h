#pragma once
// Synthetic pages for the parse benchmarks: the shapes that make a parser
// quadratic or memory-hungry if it gets them wrong.

#include <cstddef>
#include <string>

namespace html::bench::synthetic {

/// `n` nested, unclosed `<div>` elements.
inline std::string nested_divs(std::size_t n) {
  std::string s;
  s.reserve(5 * n);
  for (std::size_t i = 0; i < n; ++i) s += "<div>";
  return s;
}

/// One page of `n` links, each with its own address and text.
inline std::string many_links(std::size_t n) {
  std::string s = "<!DOCTYPE html><html><head><title>links</title></head><body><ul>\n";
  for (std::size_t i = 0; i < n; ++i) {
    std::string k = std::to_string(i);
    s.append("<li><a href=\"/page/").append(k).append("?from=index&amp;n=").append(k);
    s.append("\">Link ").append(k).append("</a>\n");
  }
  s += "</ul></body></html>\n";
  return s;
}

/// `n` elements whose attribute values are mostly character references:
/// named ones with and without ";", decimal and hexadecimal ones.
inline std::string reference_attributes(std::size_t n) {
  std::string s = "<!DOCTYPE html><body>\n";
  for (std::size_t i = 0; i < n; ++i) {
    s += "<a href=\"/q?a=1&amp;b=2&amp;c=3&lt;&gt;&quot;&#x41;&#66;&eacute;&copy&nbsp;&hellip;&#x1F600;\" "
         "title='&amp;&amp;&amp;&lt;&lt;&gt;&gt;&#38;&#x26;&AMP;&ltx'>x</a>\n";
  }
  return s;
}

/// `n` unclosed `<b>` elements that all differ in their attributes: each is
/// a new entry in the list of active formatting elements.
inline std::string distinct_formatting(std::size_t n) {
  std::string s = "<body>";
  for (std::size_t i = 0; i < n; ++i) s += "<b id=" + std::to_string(i) + ">";
  return s;
}

}  // namespace html::bench::synthetic
