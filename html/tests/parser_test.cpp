#include "html/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "html/tree_dump.h"
#include "test_readers.h"
#include "tree_checks.h"

namespace html {
namespace {

using testing::all_nodes;
using testing::check_invariants;
using testing::elements_named;
using testing::scripted_reader;

// A broken invariant is recorded without ending the test, so the caller's own checks still run on
// the returned document.
std::unique_ptr<Document> parse_checked(std::string_view bytes) {
  auto doc = parse(bytes);
  EXPECT_EQ(check_invariants(*doc), "") << bytes;
  return doc;
}

// Compares the key alone, not the attribute's namespace, so an xlink:href on an svg a is collected
// as well. An a with two href attributes adds two entries, and one without adds none.
std::vector<std::string> hrefs_of_a(const Document& doc) {
  std::vector<std::string> out;
  for (const Node* a : elements_named(doc, "a")) {
    for (const Attribute& attr : a->Attr) {
      if (attr.Key == "href") out.emplace_back(attr.Val);
    }
  }
  return out;
}

// Joins the direct text children only; text inside nested elements is left out.
std::string text_of(const Node* n) {
  std::string out;
  for (const Node* c = n->FirstChild; c; c = c->NextSibling) {
    if (c->Type == NodeType::TextNode) out += c->Data;
  }
  return out;
}

// ---------------------------------------------------------------------------

TEST(ParseStructure, EmptyBodyYieldsHtmlWithEmptyHeadAndBody) {
  auto doc = parse_checked("");
  // The dump leaves out the document node and indents by two spaces per level after the bar, so
  // head and body stand one step inside html.
  EXPECT_EQ(dump_tree(*doc), "| <html>\n|   <head>\n|   <body>\n");
  const Node* html = doc->root()->FirstChild;
  ASSERT_NE(html, nullptr);
  EXPECT_EQ(html->Type, NodeType::ElementNode);
  EXPECT_EQ(html->NextSibling, nullptr);
  EXPECT_EQ(html->FirstChild->FirstChild, nullptr);
  EXPECT_EQ(html->LastChild->FirstChild, nullptr);
}

TEST(ParseStructure, DoctypeCommentsAndTextAreRecorded) {
  auto doc = parse_checked(
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">"
      "<!--c1--><html><body>t<!--c2--></body></html><!--c3-->");
  const Node* doctype = doc->root()->FirstChild;
  ASSERT_EQ(doctype->Type, NodeType::DoctypeNode);
  EXPECT_EQ(doctype->Data, "html");
  // The doctype node has no fields of its own for the identifiers; they are held as attributes,
  // public first and then system.
  ASSERT_EQ(doctype->Attr.size(), 2u);
  EXPECT_EQ(doctype->Attr[0].Key, "public");
  EXPECT_EQ(doctype->Attr[0].Val, "-//W3C//DTD HTML 4.01//EN");
  EXPECT_EQ(doctype->Attr[1].Key, "system");
  EXPECT_EQ(doctype->Attr[1].Val, "http://www.w3.org/TR/html4/strict.dtd");
  EXPECT_EQ(doctype->NextSibling->Type, NodeType::CommentNode);
  EXPECT_EQ(doctype->NextSibling->Data, "c1");
  // Where a comment lands depends on when it arrives: c1 comes before the html element and c3
  // after its end tag, so both are children of the document, while c2 stays in the body.
  EXPECT_EQ(doc->root()->LastChild->Data, "c3");
  const Node* body = elements_named(*doc, "body").at(0);
  EXPECT_EQ(body->FirstChild->Data, "t");
  EXPECT_EQ(body->LastChild->Type, NodeType::CommentNode);
}

TEST(ParseStructure, KnownTagsCarryAnAtomAndOthersZero) {
  auto doc = parse_checked("<div><custom-el></custom-el></div>");
  const Node* div = elements_named(*doc, "div").at(0);
  const Node* custom = elements_named(*doc, "custom-el").at(0);
  EXPECT_NE(div->DataAtom, 0u);
  // Elements whose names are not in the tag table share the atom 0, so an atom of 0 says nothing
  // about which element it is; the name must be compared.
  EXPECT_EQ(custom->DataAtom, 0u);
  EXPECT_NE(elements_named(*doc, "html").at(0)->DataAtom, div->DataAtom);
}

// ---------------------------------------------------------------------------

TEST(ParseNames, CapitalsInTagAndAttributeNamesAreLowerCased) {
  auto doc = parse_checked("<A HREF=\"/x\" DaTa-Ü=1>t</A>");
  auto as = elements_named(*doc, "a");
  ASSERT_EQ(as.size(), 1u);
  ASSERT_EQ(as[0]->Attr.size(), 2u);
  EXPECT_EQ(as[0]->Attr[0].Key, "href");
  EXPECT_EQ(as[0]->Attr[0].Val, "/x");
  EXPECT_EQ(as[0]->Attr[1].Key, "data-\xC3\x9C");  // non-ASCII bytes stay as written
}

TEST(ParseAttributes, RepeatedHrefsAreKeptInSourceOrder) {
  auto doc = parse_checked("<a href=one href=two>x</a>");
  // The HTML standard drops a repeated attribute, but here both are kept, so code that reads Attr
  // must expect the same key twice.
  EXPECT_EQ(hrefs_of_a(*doc), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(elements_named(*doc, "a").size(), 1u);
}

TEST(ParseAttributes, ValueTextIsConverted) {
  struct value_case {
    // A std::string, because one case holds a NUL byte that would end a plain C string.
    std::string markup;
    std::string val;
  };
  // A named reference without its semicolon stays as written when "=" or a letter follows, hence
  // &not=2 and &notit. &#128; is read as the windows-1252 euro sign, U+20AC, and &#0; becomes
  // U+FFFD, while &#5x is expected to stay untouched. CR LF and a lone CR both turn into LF. The
  // latin1 declaration changes nothing: byte E9 comes out as it went in. The slash in href=x/
  // belongs to the unquoted value.
  const std::vector<value_case> cases = {
      {"<a href='a&amp;b'>", "a&b"},
      {"<a href='x?a=1&not=2'>", "x?a=1&not=2"},
      {"<a href='&notit'>", "&notit"},
      {"<a href='&#128;'>", "\xE2\x82\xAC"},
      {"<a href='&#0;'>", "\xEF\xBF\xBD"},
      {"<a href='&#5x'>", "&#5x"},
      {"<a href='a\r\nb\rc'>", "a\nb\nc"},
      {std::string("<a href='a\0b'>", 14), std::string("a\0b", 3)},
      {"<meta charset=latin1><a href='caf\xE9'>", "caf\xE9"},
      {"<a href=x/>", "x/"},
      {"<a href>", ""},
  };
  for (const auto& c : cases) {
    auto doc = parse_checked(c.markup);
    EXPECT_EQ(hrefs_of_a(*doc), std::vector<std::string>{c.val}) << c.markup;
  }
}

// Character runs that do not sit side by side in the input (around NULs,
// rewritten references, ignored tags) join into one text node: copied once,
// then grown in place or moved to a larger copy; never a byte lost.
TEST(ParseTextContent, SeparateRunsJoinIntoOneTextNode) {
  std::string many;
  std::string many_text;
  // Each round breaks the run twice, with a reference that must be rewritten and an end tag that
  // is ignored. The 2000 rounds have to join into a single node of 10890 bytes: 6890 digits, and a
  // "t" and an "&" per round.
  for (int i = 0; i < 2000; ++i) {
    std::string n = std::to_string(i);
    many.append("t").append(n).append("&amp;</x>");
    many_text.append("t").append(n).append("&");
  }
  struct join_case {
    std::string markup;
    std::string text;
  };
  // The explicit lengths keep the NULs in the input: "&amp;" is 5 bytes, so two of them with a NUL
  // after each make 12. NULs in the body are dropped from the text.
  const std::vector<join_case> cases = {
      {std::string("a\0b\0c", 5), "abc"},
      {"x&amp;</x>y&lt;</x>z", "x&y<z"},
      {"p</x>q&amp;r</x>s", "pq&rs"},
      {std::string("&amp;\0&amp;\0", 12), "&&"},
      {many, many_text},
  };
  for (const auto& c : cases) {
    // Records made after the text must not land on its bytes.
    auto doc = parse_checked(c.markup + "<p class=after>after</p>");
    // The first child of the document is html only because no case starts with a doctype or a
    // comment.
    const Node* body = doc->root()->FirstChild->LastChild;
    ASSERT_EQ(body->Data, "body");
    const Node* text = body->FirstChild;
    ASSERT_NE(text, nullptr) << c.markup.substr(0, 40);
    EXPECT_EQ(text->Type, NodeType::TextNode) << c.markup.substr(0, 40);
    EXPECT_EQ(text->Data, c.text) << c.markup.substr(0, 40);
    ASSERT_NE(text->NextSibling, nullptr);
    EXPECT_EQ(text->NextSibling->Data, "p");
    EXPECT_EQ(text_of(text->NextSibling), "after");
  }
}

TEST(ParseTextContent, MarkupInsideTextElementsYieldsNoElement) {
  // A noscript is read as if scripting were on, so its content is text both in the head and in the
  // body. Nothing ends plaintext: its own end tag and the a that follows are text too.
  for (const char* markup : {
           "<noscript><a href=x>t</a></noscript>",
           "<head><noscript><a href=x>t</a></noscript></head>",
           "<script><a href=x>t</a></script>",
           "<style><a href=x>t</a></style>",
           "<textarea><a href=x>t</a></textarea>",
           "<title><a href=x>t</a></title>",
           "<xmp><a href=x></xmp>",
           "<iframe><a href=x></iframe>",
           "<noembed><a href=x></noembed>",
           "<noframes><a href=x></noframes>",
           "<!-- <a href=x>t</a> -->",
           "<plaintext></plaintext><a href=x>",
       }) {
    auto doc = parse_checked(markup);
    EXPECT_TRUE(elements_named(*doc, "a").empty()) << markup;
  }
}

TEST(ParseTextContent, TextElementNamesInsideSvgAreOrdinaryElements) {
  auto doc = parse_checked("<svg><style><a href=x>t</a></style></svg>");
  auto as = elements_named(*doc, "a");
  ASSERT_EQ(as.size(), 1u);
  // Inside svg the content of style is parsed as markup, so the a becomes a real element and takes
  // the svg namespace of its surroundings.
  EXPECT_EQ(as[0]->Namespace, "svg");
  EXPECT_EQ(as[0]->Parent->Data, "style");
}

TEST(ParseSelect, OtherStartTagsInsideSelectAreDropped) {
  for (const char* markup : {
           "<select><a href=x>t</a></select>",
           "<select><option><a href=x>t</option></select>",
           "<select><optgroup><a href=x></select>",
           "<table><tr><td><select><a href=x></select></td></tr></table>",
           "<select><hr><a href=x></select>",
       }) {
    auto doc = parse_checked(markup);
    EXPECT_TRUE(elements_named(*doc, "a").empty()) << markup;
    EXPECT_EQ(elements_named(*doc, "select").size(), 1u) << markup;
  }
  // The tags that do act there.
  auto doc = parse_checked("<select><optgroup><option>1<option>2</select><a href=after>");
  // The second option start tag closes the first one, and the select end tag closes whatever is
  // still open inside, so the a that follows is an ordinary link again.
  EXPECT_EQ(elements_named(*doc, "option").size(), 2u);
  EXPECT_EQ(elements_named(*doc, "optgroup").size(), 1u);
  EXPECT_EQ(hrefs_of_a(*doc), std::vector<std::string>{"after"});
  // An input start tag is not dropped but ends the select, along with the option open in it, and
  // is then handled again outside. That is why its parent is the body.
  auto closed = parse_checked("<select><option>1<input name=q><a href=after>");
  EXPECT_EQ(elements_named(*closed, "input").at(0)->Parent->Data, "body");
  EXPECT_EQ(hrefs_of_a(*closed), std::vector<std::string>{"after"});
}

// ---------------------------------------------------------------------------

TEST(ParseFormatting, ParagraphEndReopensTheStillActiveA) {
  // The paragraph's end tag takes the a off the open-element stack but leaves it in the list of
  // active formatting elements. The text "two" then makes the parser reopen it as a second element
  // in the body.
  auto doc = parse_checked("<p><a href=x>one</p>two");
  auto as = elements_named(*doc, "a");
  ASSERT_EQ(as.size(), 2u);
  EXPECT_EQ(hrefs_of_a(*doc), (std::vector<std::string>{"x", "x"}));
  EXPECT_EQ(text_of(as[0]), "one");
  EXPECT_EQ(as[0]->Parent->Data, "p");
  EXPECT_EQ(text_of(as[1]), "two");
  EXPECT_EQ(as[1]->Parent->Data, "body");
  // The copy has its own attribute storage with the same contents.
  EXPECT_NE(as[0]->Attr.data(), as[1]->Attr.data());
}

TEST(ParseFormatting, AdoptionAgencyCopiesTheAAcrossABlock) {
  // The div is still open inside the a when the a's end tag comes. The div is moved out beside the
  // a, a copy of the a wraps what the div held so far, "two", and "three" follows that copy
  // without a link.
  auto doc = parse_checked("<a href=x id=1>one<div>two</a>three</div>");
  EXPECT_EQ(dump_tree(*doc),
            "| <html>\n|   <head>\n|   <body>\n"
            "|     <a>\n|       href=\"x\"\n|       id=\"1\"\n|       \"one\"\n"
            "|     <div>\n"
            "|       <a>\n|         href=\"x\"\n|         id=\"1\"\n|         \"two\"\n"
            "|       \"three\"\n");
}

TEST(ParseFormatting, NestedAStartClosesTheEarlierOne) {
  // A start tag for a first closes any a that is still active, as its end tag would.
  auto doc = parse_checked("<a href=1>x<a href=2>y</a>");
  auto as = elements_named(*doc, "a");
  ASSERT_EQ(as.size(), 2u);
  EXPECT_EQ(as[0]->Parent, as[1]->Parent);  // siblings, not nested
  EXPECT_EQ(hrefs_of_a(*doc), (std::vector<std::string>{"1", "2"}));
}

TEST(ParseFormatting, AStartAcrossABlockCopiesAndCloses) {
  // The second a start tag closes the first across the open div. This leaves an empty copy with
  // href 1 in the div, and the new a is placed after it.
  auto doc = parse_checked("<a href=1><div><a href=2>x</a></div>");
  EXPECT_EQ(dump_tree(*doc),
            "| <html>\n|   <head>\n|   <body>\n"
            "|     <a>\n|       href=\"1\"\n"
            "|     <div>\n"
            "|       <a>\n|         href=\"1\"\n"
            "|       <a>\n|         href=\"2\"\n|         \"x\"\n");
}

TEST(ParseFormatting, NoahsArkKeepsAtMostThreeEqualEntries) {
  // The fourth b pushes the earliest of the three equal entries out of the active list. All four
  // are in the paragraph, but only three are left to reopen.
  auto doc = parse_checked("<p><b><b><b><b>x</p>y");
  // Only three b elements are reopened for "y".
  const Node* body = elements_named(*doc, "body").at(0);
  int depth = 0;
  for (const Node* n = body->LastChild; n && n->Type == NodeType::ElementNode; n = n->FirstChild) ++depth;
  EXPECT_EQ(depth, 3);
}

// A marker starts a fresh count: the four b elements inside the object
// drop only their own earliest entry, and once the object closes, the
// three outer ones count again against the next b.
TEST(ParseFormatting, NoahsArkCountsEachMarkerSegmentOnItsOwn) {
  auto doc = parse_checked("<p><b id=1><b id=1><b id=1><object><b id=1><b id=1><b id=1><b id=1></object><b id=1>x</p>y");
  const Node* body = elements_named(*doc, "body").at(0);
  int reopened = 0;
  for (const Node* n = body->LastChild; n && n->Type == NodeType::ElementNode; n = n->FirstChild) {
    EXPECT_EQ(n->Data, "b");
    ++reopened;
  }
  EXPECT_EQ(reopened, 3);
  // Eight b elements are written out, three before the object, four in it and one after it, and
  // three more are reopened for "y".
  EXPECT_EQ(elements_named(*doc, "b").size(), 11u);
}

// Long lists of active formatting elements switch the Noah's Ark check from
// walking the list to keeping counts. The counts must give the same trees:
// each snippet is parsed alone and after an object that held enough
// formatting elements to make the switch (the object's marker then drops
// them again), and the trees after the object must be equal.
TEST(ParseFormatting, CountedNoahsArkBuildsTheSameTreesAsTheWalk) {
  // One row swaps the order of two attributes and then adds a third, so both ways of checking must
  // agree on which elements count as equal. The td and caption rows put markers in the list, and
  // the rows that mix tags close elements out of order, which removes entries from the middle.
  static constexpr const char* k_snippets[] = {
      "<p><b><b><b><b>x</p>y",
      "<p><b id=1><b id=1><b id=1><object><b id=1><b id=1><b id=1><b id=1></object><b id=1>x</p>y",
      "<p><b a=1 c=2><b c=2 a=1><b a=1 c=2><b a=1 c=2 d>x</p>y",
      "<a href=1><b><b><b><b><p>x</a>y<b>z",
      "<b><b><b><table><td><b><b><b><b>x</td></table><b>y</p>z",
      "<i><b><i><b><i><b><i><b></i>x<div>y</b>z</div>w",
      "<p><em><em><em><em><em></p><p>x<em>y</em></p>",
      "<b><i><u><s><b><i><u><s><b><i><u><s><b><i><u><s></p>x</b>y</i>z",
      "<a href=1><a href=2><a href=1><div><a href=1></div><a href=1>x",
      "<table><caption><b><b><b><b></caption><b>x</table>y",
  };
  std::string prefix = "<object>";
  // The ids differ so that none of the 40 entries is dropped; equal ones would be capped at three
  // and the list would stay short.
  for (int i = 0; i < 40; ++i) prefix += "<i id=" + std::to_string(i) + ">";
  prefix += "</object>";
  // The body's children as dumped, without the object subtree.
  auto body_after_object = [](const std::string& dump) {
    std::string out;
    std::size_t at = 0;
    bool skipping = false;
    while (at < dump.size()) {
      // Each line of a dump ends in a newline, so the position just past it is where the next line
      // starts.
      std::size_t end = dump.find('\n', at) + 1;
      std::string_view line(dump.data() + at, end - at);
      at = end;
      // Matches an object only at the depth of a body child. The object in the second snippet sits
      // deeper, inside the b elements, and has to stay in the comparison.
      if (line == "|     <object>\n") {
        skipping = true;
        continue;
      }
      // Whatever belongs to the object is indented at least one level further. The first line with
      // less indentation ends the skipping and is kept.
      if (skipping && line.starts_with("|       ")) continue;
      skipping = false;
      out += line;
    }
    return out;
  };
  for (const char* snippet : k_snippets) {
    auto alone = parse_checked(snippet);
    auto after = parse_checked(prefix + snippet);
    // The head and body lines remain in both dumps, so the snippet must come out at the same place
    // and not only with the same shape.
    EXPECT_EQ(body_after_object(dump_tree(*after)), dump_tree(*alone)) << snippet;
  }
}

// Many distinct open formatting elements: each is its own Noah's Ark class,
// so none is dropped and every one is reopened after the paragraph ends.
TEST(ParseFormatting, ManyDistinctFormattingElementsStayActive) {
  constexpr int k_count = 200'000;
  std::string page = "<p>";
  for (int i = 0; i < k_count; ++i) page += "<b id=" + std::to_string(i) + ">";
  page += "</p>y";
  auto doc = parse(page);
  // Each b exists twice, once in the paragraph and once as the copy reopened for "y", which makes
  // 400000.
  EXPECT_EQ(elements_named(*doc, "b").size(), 2u * k_count);
  const Node* body = elements_named(*doc, "body").at(0);
  const Node* n = body->LastChild;
  // Entries are reopened from the earliest on, each inside the one before, so the element at depth
  // i must carry id i. The text is found below the last of them.
  for (int i = 0; i < k_count; ++i) {
    ASSERT_TRUE(n && n->Data == "b" && n->Attr.size() == 1) << i;
    ASSERT_EQ(n->Attr[0].Val, std::to_string(i));
    n = n->FirstChild;
  }
  ASSERT_TRUE(n && n->Type == NodeType::TextNode);
  EXPECT_EQ(n->Data, "y");
}

// ---------------------------------------------------------------------------

TEST(ParseForeign, SvgAKeepsItsNameAndSplitsXlinkHref) {
  auto doc = parse_checked("<svg><a xlink:href='#t' xml:lang=en href=plain><text>t</text></a></svg>");
  auto as = elements_named(*doc, "a");
  ASSERT_EQ(as.size(), 1u);
  EXPECT_EQ(as[0]->Namespace, "svg");
  ASSERT_EQ(as[0]->Attr.size(), 3u);
  // The prefix moves into the attribute's namespace and only the local name remains as key. This
  // leaves two attributes with the key href, told apart by namespace alone.
  EXPECT_EQ(as[0]->Attr[0].Namespace, "xlink");
  EXPECT_EQ(as[0]->Attr[0].Key, "href");
  EXPECT_EQ(as[0]->Attr[0].Val, "#t");
  EXPECT_EQ(as[0]->Attr[1].Namespace, "xml");
  EXPECT_EQ(as[0]->Attr[1].Key, "lang");
  EXPECT_EQ(as[0]->Attr[2].Namespace, "");
  EXPECT_EQ(as[0]->Attr[2].Key, "href");
}

TEST(ParseForeign, NamesAreRespelledAndNamespacesAssigned) {
  auto doc = parse_checked(
      "<svg viewbox='0 0 1 1'><foreignobject><a href=h>x</a></foreignobject>"
      "<lineargradient/></svg><math definitionurl=u><mi><a href=m>y</a></mi></math>");
  const Node* svg = elements_named(*doc, "svg").at(0);
  EXPECT_EQ(svg->Attr[0].Key, "viewBox");
  const Node* fo = elements_named(*doc, "foreignObject").at(0);
  EXPECT_EQ(fo->Namespace, "svg");
  // Tag names are matched in lower case, and in svg the mixed-case spelling is then restored.
  // Lookups by name have to use that restored form.
  EXPECT_EQ(elements_named(*doc, "linearGradient").size(), 1u);
  auto as = elements_named(*doc, "a");
  ASSERT_EQ(as.size(), 2u);
  EXPECT_EQ(as[0]->Namespace, "");  // an integration point: HTML again
  EXPECT_EQ(as[1]->Namespace, "");
  // The mi element is a text integration point, so a start tag in it makes an HTML element
  // although the parent is a math one.
  EXPECT_EQ(as[1]->Parent->Namespace, "math");
  EXPECT_EQ(elements_named(*doc, "math").at(0)->Attr[0].Key, "definitionURL");
}

TEST(ParseForeign, BreakoutTagLeavesSvg) {
  auto doc = parse_checked("<svg><g><p><a href=x>t</a></p></g></svg>");
  const Node* p = elements_named(*doc, "p").at(0);
  EXPECT_EQ(p->Namespace, "");
  // A p start tag cannot stay in svg: g and svg are popped before it is inserted, so it lands
  // beside the svg in the body.
  EXPECT_EQ(p->Parent->Data, "body");
  EXPECT_EQ(elements_named(*doc, "a").at(0)->Namespace, "");
}

TEST(ParseForeign, EndTagBreakoutAtATextIntegrationPointIsHandledThere) {
  // Once looped forever: </br> and </p> leave foreign content, but at a
  // MathML text integration point nothing is popped.
  auto br = parse_checked("<math><mtext></br>x</mtext></math>");
  // The br end tag is treated as a start tag, so it yields an element, and the x after it still
  // goes into the mtext.
  EXPECT_EQ(dump_tree(*br),
            "| <html>\n|   <head>\n|   <body>\n|     <math math>\n|       <math mtext>\n"
            "|         <br>\n|         \"x\"\n");
  auto p = parse_checked("<math><mi></p></mi></math>");
  // A p end tag with no open p creates an empty one, here inside the mi.
  EXPECT_EQ(elements_named(*p, "p").at(0)->Parent->Data, "mi");
}

// "<![CDATA[" opens a section only outside HTML elements, judged on the tree
// after the text before it: here that text reopens the HTML element b inside
// the integration point, so the rest up to ">" is a bogus comment and the
// link after it survives. A comment between them once hid a stale decision.
TEST(ParseForeign, CdataAfterTextIsDecidedOnTheNodeThatTextLeavesCurrent) {
  struct row {
    const char* markup;
    const char* integration_point;
  };
  const row rows[] = {
      {"<svg><foreignObject><p><b></p>x<![CDATA[><a href=y>", "<svg svg>\n|       <svg foreignObject>"},
      {"<math><mi><p><b></p>x<![CDATA[><a href=y>", "<math math>\n|       <math mi>"},
  };
  for (const row& r : rows) {
    const std::string tree = std::string("| <html>\n|   <head>\n|   <body>\n|     ") + r.integration_point +
                             "\n|         <p>\n|           <b>\n|         <b>\n|           \"x\"\n";
    const std::string tail = "|           <!-- [CDATA[ -->\n|           <a>\n|             href=\"y\"\n";
    auto doc = parse_checked(r.markup);
    EXPECT_EQ(dump_tree(*doc), tree + tail) << r.markup;
    const auto nodes = all_nodes(*doc);
    EXPECT_EQ(std::count_if(nodes.begin(), nodes.end(), [](const Node* n) { return n->Type == NodeType::ElementNode; }), 9)
        << r.markup;
    EXPECT_EQ(hrefs_of_a(*doc), std::vector<std::string>{"y"}) << r.markup;

    std::string with_comment(r.markup);
    with_comment.insert(with_comment.find("<![CDATA["), "<!--c-->");
    std::string tree_with_comment = tree;
    tree_with_comment.append("|           <!-- c -->\n").append(tail);
    EXPECT_EQ(dump_tree(*parse_checked(with_comment)), tree_with_comment) << with_comment;
  }
  // Where the text leaves a foreign element current, the section opens and
  // its text joins the text around it.
  EXPECT_EQ(dump_tree(*parse_checked("<svg>x<![CDATA[<a href=y>]]>z")),
            "| <html>\n|   <head>\n|   <body>\n|     <svg svg>\n|       \"x<a href=y>z\"\n");
}

// ---------------------------------------------------------------------------

TEST(ParseTemplate, ContentsAreOrdinaryChildren) {
  auto doc = parse_checked("<template><p><a href=x>t</a></p></template>");
  auto as = elements_named(*doc, "a");
  ASSERT_EQ(as.size(), 1u);
  // The standard keeps template contents in a separate fragment. Here they hang below the template
  // itself, so walking up the parents from the a reaches it.
  const Node* up = as[0];
  while (up && up->Data != "template") up = up->Parent;
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(up->Parent->Data, "head");
}

TEST(ParseTemplate, TemplateStartInsideForeignContentEndsBuilding) {
  for (const char* prefix : {
           "<svg><foreignObject><template>",
           "<svg><desc><template>",
           "<svg><title><template>",
           "<math><mi><template>",
           "<math><mo><template>",
           "<math><mn><template>",
           "<math><ms><template>",
           "<math><mtext><template>",
           "<math><annotation-xml encoding=text/html><template>",
           "<svg><foreignObject><table><template>",
       }) {
    std::string input = std::string("<a href=before>b</a>") + prefix + "<a href=late>x</a>";
    // The padding is about 150 reads of 333 bytes, so building stops long before the stream ends.
    input += std::string(50000, ' ') + "<a href=later></a>";
    scripted_reader body(input, 333);
    auto result = parse(body);
    ASSERT_TRUE(result.ok()) << prefix;
    EXPECT_EQ(check_invariants(**result), "");
    // Neither the template nor what follows it reaches the tree; the nodes built earlier are still
    // returned, and the result is a success.
    EXPECT_EQ(hrefs_of_a(**result), std::vector<std::string>{"before"}) << prefix;
    EXPECT_TRUE(elements_named(**result, "template").empty()) << prefix;
    // Although nothing more is built, the rest of the input is still read to its end.
    EXPECT_TRUE(body.reached_end()) << prefix;
    EXPECT_EQ(body.consumed(), input.size());
  }
}

TEST(ParseTemplate, TemplateDirectlyInsideSvgIsAForeignElement) {
  auto doc = parse_checked("<svg><template><a href=x>t</a></template></svg><a href=y>");
  auto templates = elements_named(*doc, "template");
  ASSERT_EQ(templates.size(), 1u);
  EXPECT_EQ(templates[0]->Namespace, "svg");
  // Without an integration point in between, the template is a plain svg element and building goes
  // on. The x comes from an svg a, since the lookup goes by name in whatever namespace.
  EXPECT_EQ(hrefs_of_a(*doc), (std::vector<std::string>{"x", "y"}));
}

// ---------------------------------------------------------------------------

TEST(ParsePlacement, MisplacedAElementsLandInTheBody) {
  struct placement_case {
    const char* markup;
    const char* parent;
  };
  // Each row gets to the body by another way: out of a table, by ending the head early, by
  // creating the missing body after the head, and by returning to it after the html or the body
  // end tag.
  for (const placement_case& c : {
           placement_case{"<table><a href=x>t</a><tr><td>c</td></tr></table>", "body"},
           placement_case{"<head><a href=x>t</a></head>", "body"},
           placement_case{"<html><head></head><a href=x></html>", "body"},
           placement_case{"<body></body></html><a href=x>", "body"},
           placement_case{"<body></body><a href=x>", "body"},
       }) {
    auto doc = parse_checked(c.markup);
    auto as = elements_named(*doc, "a");
    ASSERT_EQ(as.size(), 1u) << c.markup;
    EXPECT_EQ(as[0]->Parent->Data, c.parent) << c.markup;
  }
  // Foster parenting puts it in front of the table.
  auto doc = parse_checked("<table><a href=x>t</a><tr><td>c</td></tr></table>");
  const Node* a = elements_named(*doc, "a").at(0);
  ASSERT_NE(a->NextSibling, nullptr);
  EXPECT_EQ(a->NextSibling->Data, "table");
}

// White space after the frameset or the body is placed by the rules of the
// mode it arrives in; the modes share that step, so each gets its own row.
TEST(ParsePlacement, WhiteSpaceAfterTheMainContentGoesWhereItsModeSays) {
  struct row {
    const char* markup;
    const char* tree;
  };
  // In the row that starts with b, the frameset replaces the body that held the b, but the b's
  // entry stays active. The white space therefore reopens it directly under html. In the row with
  // x, the spaces on either side join into one text node of two.
  const row rows[] = {
      // after frameset: inserted into the html element
      {"<frameset></frameset> ", "| <html>\n|   <head>\n|   <frameset>\n|   \" \"\n"},
      // after after frameset: through the body's rules, which reopen the
      // still active formatting element first
      {"<b><frameset></frameset></html> ",
       "| <html>\n|   <head>\n|   <frameset>\n|   <b>\n|     \" \"\n"},
      // after after frameset: other text is dropped, white space kept
      {"<frameset></frameset></html> x ", "| <html>\n|   <head>\n|   <frameset>\n|   \"  \"\n"},
      // after body and after after body: into the body
      {"<body></body> ", "| <html>\n|   <head>\n|   <body>\n|     \" \"\n"},
      {"<body></body></html> ", "| <html>\n|   <head>\n|   <body>\n|     \" \"\n"},
  };
  for (const row& r : rows) EXPECT_EQ(dump_tree(*parse_checked(r.markup)), r.tree) << r.markup;
}

TEST(ParseTruncation, TagCutOffByTheEndYieldsNoElement) {
  // The input ends inside a quoted value, an unquoted value, the tag name and just after the name.
  // The unfinished tag is dropped each time, while the p before it remains.
  for (const char* markup : {"<p>x<a href=\"y", "<p>x<a href=y", "<p>x<a", "<p>x<a "}) {
    auto doc = parse_checked(markup);
    EXPECT_TRUE(elements_named(*doc, "a").empty()) << markup;
    EXPECT_EQ(elements_named(*doc, "p").size(), 1u);
  }
}

// ---------------------------------------------------------------------------

TEST(ParseStream, ReadErrorHalfwayFailsWithItsMessage) {
  std::string page = "<p>" + std::string(40000, 'x') + "<a href=x>y</a>";
  scripted_reader body(page, 1000);
  // The page has 40018 bytes, so the failure comes about halfway, after 20 full chunks. What was
  // parsed by then is not returned: the caller gets the reader's message unchanged.
  body.fail_after(20000, "read tcp 127.0.0.1:80: connection reset by peer");
  auto result = parse(body);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "read tcp 127.0.0.1:80: connection reset by peer");
  EXPECT_EQ(body.reads_after_end(), 0);  // the parse stops at the failure
}

TEST(ParseStream, HundredEmptyReadsInARowFail) {
  scripted_reader stalled("<p>some bytes first", 4);
  stalled.stall_after(8);
  auto result = parse(stalled);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "multiple Read calls return no data or error");
  // The first 8 bytes arrive in two reads of 4, and then 100 empty reads use up the limit.
  EXPECT_EQ(stalled.calls(), 2 + 100);

  // 99 empty answers between chunks are tolerated.
  scripted_reader slow("<a href=x>t</a>", 3);
  // The 15 bytes come in five chunks with 99 empty reads before each. That is 495 in total but
  // never 100 in a row, because a read that brings data starts the count again.
  slow.empty_reads_before_each_chunk(99);
  auto ok = parse(slow);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(hrefs_of_a(**ok), std::vector<std::string>{"x"});
}

TEST(ParseStream, ChunkingDoesNotChangeTheTree) {
  std::string page = "<!DOCTYPE html><title>t</title>";
  for (int i = 0; i < 3000; ++i) {
    page += "<p class=c" + std::to_string(i) + "><a href='/p/" + std::to_string(i) + "'>link &amp; text</a>";
  }
  page += "<table><tr><td>end";  // beyond several doublings of the read buffer
  // The reference tree comes from the string overload, so the loop also proves that both ways into
  // the parser agree.
  std::string expected = dump_tree(*parse(page));
  // Chunks of one byte put a boundary inside every tag and reference, 7 and 4096 cut at shifting
  // places, and the last size delivers the page in one piece.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, page.size()}) {
    scripted_reader body(page, chunk);
    auto result = parse(body);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(dump_tree(**result), expected) << "chunk " << chunk;
    EXPECT_EQ(body.reads_after_end(), 0);
  }
}

TEST(ParseStream, EmptyStreamYieldsTheMinimalTree) {
  scripted_reader body("");
  auto result = parse(body);
  ASSERT_TRUE(result.ok());
  // An empty stream is not an error and gives the same tree as an empty string.
  EXPECT_EQ(dump_tree(**result), "| <html>\n|   <head>\n|   <body>\n");
}

// ---------------------------------------------------------------------------

// Documents that end with the builder's working memory full: open elements
// of every index (known, unknown and foreign names), formatting entries past
// the counted Noah's Ark threshold, held-back table text, template modes, a
// stream read error mid-document.
const char* const k_documents_leaving_state[] = {
    "<p><b><i><u><s><x-y><zz>text",
    "<svg><g><foo><Bar><math><mi><b>x",
    "<table><tr><td>a<table>  b <tr>",
    "<template><template><tr><td>x",
    "<frameset><frame></frameset><noframes>x",
    "<plaintext><a href=x>",
    "<b><b><b><b><b><b><b><b><b><b><b><b><b><b><b><b><b><b><b><b><b class=z><i><p>x</b>y",
    "<select><option><optgroup>x<table><tr><td><select>",
    "<textarea>\nx</textarea><pre>\n\ny",
};

// A parser that keeps its working memory builds, after any document, the
// tree a fresh parse builds.
TEST(ParseReuse, AReusedParserBuildsTheTreesOfAFreshOne) {
  parser reused;
  for (const char* first : k_documents_leaving_state) {
    for (const char* second : k_documents_leaving_state) {
      std::string page = std::string(second) + "<a href=end>z</a>";
      (void)reused.parse(first);
      scripted_reader failing(page, 3);
      failing.fail_after(5, "reset");
      EXPECT_FALSE(reused.parse(failing).ok());
      EXPECT_EQ(dump_tree(*reused.parse(page)), dump_tree(*parse(page))) << first << " then " << second;
    }
  }
}

// Documents of one parser are independent: each keeps its tree intact while
// later ones are parsed, and after the parser is gone.
TEST(ParseReuse, DocumentsOutliveTheParserAndEachOther) {
  std::vector<std::unique_ptr<Document>> docs;
  {
    parser p;
    for (const char* markup : k_documents_leaving_state) docs.push_back(p.parse(markup));
  }
  for (std::size_t i = 0; i < docs.size(); ++i) {
    EXPECT_EQ(check_invariants(*docs[i]), "");
    EXPECT_EQ(dump_tree(*docs[i]), dump_tree(*parse(k_documents_leaving_state[i]))) << k_documents_leaving_state[i];
  }
}

}  // namespace
}  // namespace html
