// The styled DOM tree over real parses: building, selector matching,
// computed style, the styled-text list, the visible text and the hidden
// share; bounds on work and memory; memory failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "common/sstring.h"
#include "engines/htmlparser2/dom_tree.h"
#include "engines/htmlparser2/html_parser2.h"
#include "support/test_host.h"
#include "support/test_messages.h"

namespace {

// One parse with the tree as the last listener, then styles and text.
struct Styled {
  std::string styled;   // the styled-text list: 'text':v or 'text':h
  std::string visible;  // the visible text, "<null>" when none
  size_t visibleLength = 0;
  float percent = 0.0f;
  int invisible = 0;
  int content = 0;
};

// The length is passed explicitly, so nothing here depends on a terminator, and a node without
// text gives an empty string instead of reading a null pointer.
std::string nodeText(const HTMLDOMNode* node) {
  return node->m_text ? std::string(node->m_text, node->m_textLength) : std::string();
}

// The caller owns the tree and the parser, so a test can go on to inspect nodes and rules that
// Styled does not carry. The order matters: the tree must be listening before the parse, and
// styles are applied once the whole document is built, so a sheet late in the page still reaches
// earlier text.
Styled style(const std::string& html, HTMLDOMTree& tree, CHTMLParser2& parser) {
  parser.addListener(&tree);
  parser.parseBuffer(html.data(), html.size(), true, true, false);
  tree.applyStyles();
  Styled out;
  for (const HTMLDOMNode* node : tree.getStyledText()) {
    // A space goes in front of each entry but the first, which gives lists such as 'a':h 'bc':v
    // with nothing trailing.
    if (!out.styled.empty()) out.styled += ' ';
    out.styled += "'" + nodeText(node) + "':" + (node->m_visible ? "v" : "h");
  }
  ascommon::sstring text;
  const char* visible = tree.getAllTextCSSProperty(text, &out.visibleLength);
  // A null result and an empty string stay distinct here: a page without text reads "<null>",
  // while a page whose text is all hidden reads "".
  out.visible = visible ? std::string(visible, out.visibleLength) : "<null>";
  out.percent = tree.getInvisiblePercent();
  out.invisible = tree.hasInvisibleText();
  out.content = tree.hasCssContent();
  return out;
}

// For tests that need no nodes afterwards. The tree and parser die on return, tree first as it is
// declared last, and the returned Styled holds its own copies.
Styled style(const std::string& html) {
  CHTMLParser2 parser;
  HTMLDOMTree tree;
  return style(html, tree, parser);
}

// The styled node whose text is `text`.
const HTMLDOMNode* styledNode(const HTMLDOMTree& tree, const std::string& text) {
  // The search returns the first match in list order, so a test should use texts that differ. The
  // node text is the source spelling, with references such as &amp; not yet decoded.
  for (const HTMLDOMNode* node : tree.getStyledText())
    if (nodeText(node) == text) return node;
  return nullptr;
}

// Two upper-case hex digits per component, so navy reads 000080. Six digits and the terminator fit
// the buffer easily as long as components stay within 255.
std::string rgb(const CSSColor& c) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02X%02X%02X", c.m_red, c.m_green, c.m_blue);
  return buffer;
}

struct DocumentCase {
  // Becomes the suffix of the generated test name, so it must be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  const char* html;
  const char* styled;
};

class DocumentTable : public ::testing::TestWithParam<DocumentCase> {};

// Compares the whole list in one string, so a missing node, an extra node or a changed order fails
// just as a wrong visibility does. The HTML is printed on failure.
TEST_P(DocumentTable, StyledList) {
  const DocumentCase& c = GetParam();
  EXPECT_EQ(style(c.html).styled, c.styled) << c.html;
}

// Some rows fix behaviour that differs from a browser. In LaterNodeInBreadthFirstOrder the level
// order is a, t, b, so h1~p hides b although it has another parent, and leaves a alone.
// DescendantActsAsChild matches a p directly under the div but not one below a span. In
// LastMatchedRuleDecides the second rule names no display, and that alone cancels the display:none
// of the first. In FontSizes 50% of 10px gives 5px, which is hidden, while 6px is not.
INSTANTIATE_TEST_SUITE_P(
    Dom, DocumentTable,
    ::testing::Values(
        DocumentCase{"StyleAndScriptMakeNoNodes",
                     "<style>p{color:red}</style><script>var x = '<p>no</p>';</script><p>yes</p>", "'yes':v"},
        DocumentCase{"TextAfterAVoidElement", "a<br>b<img src=x>c<!-- d -->e", "'a':v 'b':v 'c':v 'e':v"},
        DocumentCase{"WhiteFontOnWhite", "<font color=\"white\">w</font><font color=\"black\">k</font>", "'w':h 'k':v"},
        DocumentCase{"HiddenAncestorHidesAll", "<div style=\"display:none\"><p>x<b>y</b></p></div>z",
                     "'x':h 'y':h 'z':v"},
        DocumentCase{"VisibilityHidden", "<span style=\"visibility: hidden\">s</span>t", "'s':h 't':v"},
        DocumentCase{"ClassWordsMustAllBeNamed",
                     "<style>.a{display:none}</style><p class=\"a b\">ab</p><p class=\"a\">a</p><p class=\"b\">b</p>",
                     "'ab':v 'a':h 'b':v"},
        DocumentCase{"ClassListOfTheSelectorMayBeLarger",
                     "<style>.a.b{display:none}</style><p class=\"b  a\">ba</p><p class=\"a\">a</p>", "'ba':h 'a':h"},
        DocumentCase{"IdSelector", "<style>#k{display:none}</style><p id=\"k\">k</p><p id=\"kk\">kk</p>",
                     "'k':h 'kk':v"},
        DocumentCase{"DescendantActsAsChild",
                     "<style>div p{display:none}</style><div><span><p>deep</p></span></div><div><p>child</p></div>",
                     "'deep':v 'child':h"},
        DocumentCase{"ChildCombinator", "<style>div>p{display:none}</style><div><p>c</p></div><p>r</p>", "'c':h 'r':v"},
        DocumentCase{"LaterNodeInBreadthFirstOrder",
                     "<style>h1~p{display:none}</style><div><p>a</p><h1>t</h1></div><div><p>b</p></div>",
                     "'a':v 't':v 'b':h"},
        DocumentCase{"NextSibling", "<style>h1+p{display:none}</style><h1>t</h1><p>n</p><p>m</p><h2>u</h2>x<p>o</p>",
                     "'t':v 'n':h 'm':v 'u':v 'x':v 'o':v"},
        DocumentCase{"GroupStylesEachSelector", "<style>b, i{display:none}</style><b>b</b><i>i</i><u>u</u>",
                     "'b':h 'i':h 'u':v"},
        DocumentCase{"UnknownNameDropsOnlyItsPart", "<style>foo, p{display:none}</style><p>p</p>", "'p':h"},
        DocumentCase{"UniversalSkipsHeadAndTitle",
                     "<html><head><title>T</title></head><body><style>*{display:none}</style><p>p</p></body></html>",
                     "'T':v 'p':h"},
        DocumentCase{"LastMatchedRuleDecides", "<style>p{display:none} p{color:red}</style><p>x</p>", "'x':v"},
        DocumentCase{"FirstImportantWins", "<style>p{display:none !important} p{color:red}</style><p>x</p>", "'x':h"},
        DocumentCase{"InlineBeatsImportant",
                     "<style>p{color:white !important}</style><p style=\"color:black\">a</p><p>b</p>", "'a':v 'b':h"},
        DocumentCase{"ContentGivesAnElementText",
                     "<style>p::before{content:'Hi'} div{content:\"no\"}</style><p></p><div>has</div>",
                     "'Hi':v 'no':v 'has':v"},
        DocumentCase{"CommentWrappedSheetIsIgnored", "<style><!-- p{display:none} --></style><p>x</p>", "'x':v"},
        DocumentCase{"UnclosedStyleSwallowsTheRest", "<p>a</p><style>p{display:none}<p>b</p>", "'a':v"},
        DocumentCase{"FontSizes",
                     "<p style=\"font-size:5px\">five</p><p style=\"font-size:6px\">six</p>"
                     "<div style=\"font-size:10px\"><p style=\"font-size:50%\">half</p></div>",
                     "'five':h 'six':v 'half':h"}),
    [](const ::testing::TestParamInfo<DocumentCase>& info) { return std::string(info.param.name); });

// The share counts text characters and leaves the block breaks out: one hidden letter of three
// gives 33.3 percent. The visible length does count the breaks, three newlines and two letters
// making 5.
TEST(DomTree, DisplayNoneShareAndVisibleText) {
  const Styled s = style("<p style=\"display:none\">a</p><p>bc</p>");
  EXPECT_EQ(s.styled, "'a':h 'bc':v");
  // Each run's block breaks come out, hidden or not; the hidden text does not.
  EXPECT_EQ(s.visible, "\n\n\nbc");
  EXPECT_EQ(s.visibleLength, 5u);
  EXPECT_EQ(s.invisible, 1);
  EXPECT_FLOAT_EQ(s.percent, 100.0f / 3.0f);
  EXPECT_EQ(s.content, 0);
}

// With no text at all there is nothing to divide by, so the share has to come out as 0 and not as
// a NaN.
TEST(DomTree, PageWithoutText) {
  CHTMLParser2 parser;
  HTMLDOMTree tree;
  const Styled s = style("<p></p><br>", tree, parser);
  EXPECT_EQ(s.visible, "<null>");
  EXPECT_EQ(s.visibleLength, 0u);
  EXPECT_EQ(s.percent, 0.0f);
  EXPECT_EQ(s.invisible, 0);
}

// Hidden text is still text: the call returns an empty string and not null, and the one letter
// makes the share 100 percent.
TEST(DomTree, AllTextHiddenGivesAnEmptyText) {
  const Styled s = style("<font color=\"#ffffff\">w</font>");
  EXPECT_EQ(s.visible, "");
  EXPECT_EQ(s.visibleLength, 0u);
  EXPECT_FLOAT_EQ(s.percent, 100.0f);
}

// Two size limits are at work. Text of 8px still counts as visible in the styled list and does not
// set the invisible flag, yet it is left out of the visible text; 8.1px is enough to be included.
// References are decoded in the visible text alone, while the nodes keep them raw.
TEST(DomTree, VisibleTextDecodesReferencesAndSkipsSmallFonts) {
  const Styled s = style(
      "<p>a&amp;b &#x41;</p><span style=\"font-size:8px\">tiny</span>"
      "<span style=\"font-size:8.1px\">ok</span>");
  EXPECT_EQ(s.styled, "'a&amp;b &#x41;':v 'tiny':v 'ok':v");
  EXPECT_EQ(s.visible, "\na&b A\nok");
  EXPECT_EQ(s.invisible, 0);
}

// The p holds no text of its own, so the rule's content string is all the page shows. It comes out
// without the newline that ordinary text in a p gets.
TEST(DomTree, ContentFlagAndContentText) {
  const Styled s = style("<style>p::after{content:'More'}</style><p></p>");
  EXPECT_EQ(s.content, 1);
  EXPECT_EQ(s.visible, "More");
}

// (text colour, background) -> visible, on the squared distance > 1521.
TEST(DomTree, ContrastTable) {
  // Each style goes on a single p over the default white background, unless the row sets its own.
  // The distance sums the squared differences of the three components: navy on #000077 differs by
  // 9 in blue, giving 81, and black on #111 by 17 in each, giving 867, so both are hidden.
  struct {
    const char* style;
    bool visible;
  } cases[] = {
      {"color:rgb(128,128,128)", true},   // 3 x 127^2 = 48387
      {"color:rgb(230,230,230)", true},   // 3 x 25^2 = 1875
      {"color:rgb(235,235,235)", false},  // 3 x 20^2 = 1200
      {"color:rgb(255,255,216)", false},  // 39^2 = 1521, not above
      {"color:rgb(255,255,215)", true},   // 40^2 = 1600
      {"color:white;background-color:black", true},
      {"color:navy;background-color:#000077", false},
      {"background-color:#111", false},  // black on near-black
  };
  for (const auto& c : cases) {
    // The leading std::string makes the whole expression string concatenation; adding a literal to
    // a plain char pointer would not compile.
    const Styled s = style(std::string("<p style=\"") + c.style + "\">x</p>");
    EXPECT_EQ(s.styled, c.visible ? "'x':v" : "'x':h") << c.style;
  }
}

// An a element takes the link colour 0000EE only when it has an href, and a sheet rule overrides
// that colour. A point counts as 1.33px, so 12pt gives 15.96px, and 2em in the nested p doubles
// that to 31.92px.
TEST(DomTree, ColoursAndSizesOfTheStyledList) {
  CHTMLParser2 parser;
  HTMLDOMTree tree;
  style(
      "<font color=\"red\" bgcolor=\"blue\">rb</font><a href=\"x\">link</a><a name=\"n\">anchor</a>"
      "<div style=\"font: 12pt Arial\">pt<p style=\"font-size:2em\">em</p></div>"
      "<style>a.c{color:green}</style><a href=\"y\" class=\"c\">green</a>",
      tree, parser);
  struct {
    const char* text;
    const char* color;
    const char* background;
    float size;
  } cases[] = {
      {"rb", "FF0000", "0000FF", 16.0f},  {"link", "0000EE", "FFFFFF", 16.0f}, {"anchor", "000000", "FFFFFF", 16.0f},
      {"pt", "000000", "FFFFFF", 15.96f}, {"em", "000000", "FFFFFF", 31.92f},  {"green", "008000", "FFFFFF", 16.0f},
  };
  for (const auto& c : cases) {
    const HTMLDOMNode* node = styledNode(tree, c.text);
    // Stops the test when a text is not found, since the checks below dereference the node.
    ASSERT_NE(node, nullptr) << c.text;
    EXPECT_EQ(rgb(node->m_color), c.color) << c.text;
    EXPECT_EQ(rgb(node->m_background), c.background) << c.text;
    EXPECT_FLOAT_EQ(node->m_fontSize, c.size) << c.text;
  }
  // color and bgcolor of one element make one rule with both declarations.
  const HTMLDOMNode* font = styledNode(tree, "rb")->m_parent;
  // Must be an assertion that ends the test, because the next line reads through the pointer.
  ASSERT_NE(font->m_attributeRule, nullptr);
  EXPECT_EQ(font->m_attributeRule->m_values.size(), 2u);
  EXPECT_EQ(font->m_tagId, static_cast<uint32_t>(TAG_FONT));
}

// The bgcolor value is read as declaration text, so the semicolon ends the colour and content:'bg'
// becomes a second declaration. The string it gives the empty b is read here after the parse has
// returned, so it must not point into storage that lived only as long as the attribute.
TEST(DomTree, ContentInsideAColourAttributeOutlivesTheAttribute) {
  CHTMLParser2 parser;
  HTMLDOMTree tree;
  const Styled s = style("<b bgcolor=\"white;content:'bg'\"></b>", tree, parser);
  EXPECT_EQ(s.styled, "'bg':v");
  EXPECT_EQ(s.visible, "bg");
}

// The sheets' url()s reach the parser's image records, as the parts breaker
// hands them over.
TEST(DomTree, StyleSheetImageUrlsBecomeImageRecords) {
  CHTMLParser2 parser;
  HTMLDOMTree tree;
  style("<style>body{background:url(http://x.test/a.png)}</style><p style=\"background:url( b.gif )\">t</p>", tree,
        parser);
  // The expected records are found relative to this count, so image records the parse made on its
  // own would not disturb the test.
  const size_t before = parser.getImages().size();
  parser.addImageUrls(tree.getCSSParser().getImageUrls());
  ASSERT_EQ(parser.getImages().size(), before + 2);
  auto source = [&parser](size_t k) {
    size_t length = 0;
    const char* text = parser.getImages()[k]->getSrc(&length);
    return std::string(text, length);
  };
  EXPECT_EQ(source(before), "http://x.test/a.png");
  // The space before the url is dropped but the one after it stays, so the source is six
  // characters long. The order shows the sheet's url ahead of the one in the inline style.
  EXPECT_EQ(source(before + 1), "b.gif ");
}

// Structure: closing tags, unknown tags, the title.
class DomBuild : public ::testing::Test {
 protected:
  // The tree as tag(children) with text nodes as 'text'.
  static std::string shape(const HTMLDOMNode* node) {
    // The node passed in is not printed itself, only what is below it. A div holding a b with the
    // text x gives 502(102('x')), and an element without children is a bare number.
    std::string out;
    for (const HTMLDOMNode* child : node->m_children) {
      if (!out.empty()) out += ' ';
      if (child->m_tagId == TAG_TEXT) {
        out += "'" + nodeText(child) + "'";
      } else {
        out += std::to_string(child->m_tagId);
        if (!child->m_children.empty()) out += "(" + shape(child) + ")";
      }
    }
    return out;
  }
  // Kept apart from build because shape calls itself once per level, which a test with thousands
  // of nested elements has to avoid.
  void parse(const std::string& html) {
    parser_.addListener(&tree_);
    parser_.parseBuffer(html.data(), html.size(), true, true, false);
  }
  std::string build(const std::string& html) {
    parse(html);
    return shape(tree_.getRoot());
  }
  // Declared before the tree so that the tree is destroyed first, the same order in which the
  // tests with heap objects delete them.
  CHTMLParser2 parser_;
  HTMLDOMTree tree_;
};

// Closing the div also closes the b and i still open inside it, so y goes to the root. The later
// </span> and </b> then find nothing open and are ignored, which leaves y, z and w as three
// separate text nodes.
TEST_F(DomBuild, ClosingTags) {
  EXPECT_EQ(build("<div><b><i>x</div>y</span>z</b>w"), "502(102(104('x'))) 'y' 'z' 'w'");
}

// Neither closing tag has an open partner, so the div stays open and b joins a inside it. They
// remain two nodes, as the tags between them split the text.
TEST_F(DomBuild, UnmatchedClosingTagChangesNothing) {
  EXPECT_EQ(build("<div>a</p></span>b</div>c"), "502('a' 'b') 'c'");
}

// Seven unknown tags give only five levels: the sixth and seventh add no node, and the text goes
// into the fifth. The seven closing tags must still bring the tree back to the root, where u
// lands.
TEST_F(DomBuild, SevenNestedUnknownTags) {
  EXPECT_EQ(build("<x1><x2><x3><x4><x5><x6><x7>t</x7></x6></x5></x4></x3></x2></x1>u"),
            "1301(1301(1301(1301(1301('t'))))) 'u'");
}

TEST_F(DomBuild, TitleClosesAfterItsText) { EXPECT_EQ(build("<title>T</title><p>x</p>"), "802('T') 701('x')"); }

TEST_F(DomBuild, LinksAndSiblings) {
  build("<p><a href=\"u\">a</a><a>b</a>t</p>");
  const HTMLDOMNode* p = tree_.getRoot()->m_children[0];
  // Guards the indexing below. The sibling links must follow the order of the child list and end
  // in null at the text node, and only the a with an href counts as a link.
  ASSERT_EQ(p->m_children.size(), 3u);
  EXPECT_EQ(p->m_children[0]->m_link, 1);
  EXPECT_EQ(p->m_children[1]->m_link, 0);
  EXPECT_EQ(p->m_children[0]->m_nextSibling, p->m_children[1]);
  EXPECT_EQ(p->m_children[1]->m_nextSibling, p->m_children[2]);
  EXPECT_EQ(p->m_children[2]->m_nextSibling, nullptr);
  EXPECT_EQ(p->m_children[2]->m_parent, p);
}

// Deep nesting, then as many closing tags that match nothing: the tree is
// still right (the refusal takes no walk; the benchmark shows the cost).
TEST_F(DomBuild, DeepNestingWithUnmatchedClosingTags) {
  std::string html;
  // The div count and the two closing loops must agree: the spans close nothing, so x lands in the
  // innermost div, and exactly 15000 closing tags are then needed to put y under the root.
  for (int k = 0; k < 15000; ++k) html += "<div>";
  for (int k = 0; k < 15000; ++k) html += "</span>";
  html += "x";
  for (int k = 0; k < 15000; ++k) html += "</div>";
  html += "y";
  parse(html);
  const HTMLDOMNode* node = tree_.getRoot();
  size_t depth = 0;
  // Walks down with a loop and not by recursion, so the test's own stack use does not grow with
  // the depth.
  while (!node->m_children.empty() && node->m_children[0]->m_tagId == TAG_DIV) {
    node = node->m_children[0];
    ++depth;
  }
  EXPECT_EQ(depth, 15000u);
  ASSERT_EQ(node->m_children.size(), 1u);
  EXPECT_EQ(nodeText(node->m_children[0]), "x");
  ASSERT_EQ(tree_.getRoot()->m_children.size(), 2u);
  EXPECT_EQ(nodeText(tree_.getRoot()->m_children[1]), "y");
  // Styling has to cope with the same depth, and both texts, x and y, must be found.
  tree_.applyStyles();
  EXPECT_EQ(tree_.getStyledText().size(), 2u);
}

// The stored matched rules decide every lookup as the full list would.
TEST(DomNode, MatchedRulesKeepTheirDecisions) {
  const char* names[] = {"color", "display", "font-size"};
  // The fixed seed makes the 200 rounds the same on each run, so a failing round can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<CSSStyleRule*> rules;
    const int count = 1 + static_cast<int>(random() % 12);
    for (int r = 0; r < count; ++r) {
      auto* rule = new CSSStyleRule();
      for (const char* name : names) {
        // Leaves out about half of the declarations, so that lookups also meet rules which do not
        // name the property.
        if (random() % 2) continue;
        auto* value = new CSSBoolean(static_cast<uint8_t>(random() % 2));
        value->m_important = random() % 4 == 0;
        rule->addDeclaration(value, name);
      }
      rules.push_back(rule);
    }
    HTMLDOMNode node;
    std::vector<CSSStyleRule*> full;
    // Thirty draws from at most twelve rules repeat some of them, so the node is also tested on a
    // rule that matches more than once.
    for (int k = 0; k < 30; ++k) {
      CSSStyleRule* rule = rules[random() % rules.size()];
      full.push_back(rule);
      ASSERT_TRUE(node.addMatchedRule(rule));
    }
    // Three names are in use. The first rule with an important value for each name, plus the last
    // rule matched, is all a lookup needs, which makes at most 4 however many rules matched.
    EXPECT_LE(node.m_matchedRules.size(), 4u);
    for (const char* name : names) {
      // The reference answer, worked out from the full list: the first important value wins.
      // Failing that, the last rule alone decides, and if it does not name the property the answer
      // is null, even when an earlier rule had a value.
      const CSSAttributeValue* expected = nullptr;
      for (const CSSStyleRule* rule : full) {
        const CSSAttributeValue* value = rule->getValue(name);
        if (value && value->m_important) {
          expected = value;
          break;
        }
      }
      if (!expected) expected = full.back()->getValue(name);
      EXPECT_EQ(node.getOwnValue(name), expected) << "round " << round << " " << name;
    }
    // The node holds only pointers to the rules, so they are deleted here, once its lookups are
    // done.
    for (CSSStyleRule* rule : rules) delete rule;
  }
}

TEST(DomNode, InheritedStyleAndFontResolution) {
  HTMLDOMNode root;
  HTMLDOMNode div;
  HTMLDOMNode p;
  HTMLDOMNode text;
  // Builds the chain root, div, p, text by hand, with no parser or sheet involved, so the inline
  // rules set below are the only source of style.
  ASSERT_TRUE(div.setParent(&root));
  ASSERT_TRUE(p.setParent(&div));
  ASSERT_TRUE(text.setParent(&p));
  CSSStyleRule divRule;
  CSSStyleRule pRule;
  divRule.addDeclaration(new CSSSize(0.5f, CSSSize::kRelative), "font-size");
  divRule.addDeclaration(new CSSColor(10, 20, 30, 255), "color");
  pRule.addDeclaration(new CSSSize(0.5f, CSSSize::kRelative), "font-size");
  div.m_inlineRule = &divRule;
  p.m_inlineRule = &pRule;

  const HTMLDOMNode* where = nullptr;
  // The colour is found two levels up, and the out parameter names the node that supplied it. With
  // no display declared anywhere on the chain, the lookup gives null.
  EXPECT_EQ(text.getInheritedValue("color", &where), divRule.getValue("color"));
  EXPECT_EQ(where, &div);
  EXPECT_EQ(text.getInheritedValue("display"), nullptr);

  // Relative sizes multiply from the top down: the default 16px halves to 8px at the div and again
  // to 4px at the p, which the text inherits.
  EXPECT_FLOAT_EQ(text.resolveFontSize(), 4.0f);
  // The relative values passed were rewritten to the sizes reached.
  const auto* divSize = static_cast<const CSSSize*>(divRule.getValue("font-size"));
  EXPECT_FLOAT_EQ(divSize->m_value, 8.0f);
  EXPECT_EQ(divSize->m_unit, CSSSize::kAbsolute);

  // Runs after the sizes have been rewritten as absolute values, so it must arrive at 4px again;
  // applying the factor 0.5 a second time would give a smaller size.
  text.computeInheritedStyle();
  EXPECT_FLOAT_EQ(text.m_fontSize, 4.0f);
  EXPECT_EQ(rgb(text.m_color), "0A141E");
  EXPECT_EQ(text.m_visible, 0);  // 4 px
  EXPECT_EQ(text.isLegible(), 0);
  // The flag and the size are set by hand here, so the check depends on nothing but these two
  // fields: a visible node at 9px is legible.
  div.m_fontSize = 9.0f;
  div.m_visible = 1;
  EXPECT_EQ(div.isLegible(), 1);
}

// A p~p~p sheet over thousands of paragraphs: each generation holds every
// p once, so matching costs a few node visits per paragraph and its memory
// stays in a small bound (no block of a megabyte or more, a bounded count
// of blocks).
class DomBounds : public orvel_test::TestHostFixture {};

TEST_F(DomBounds, LaterCombinatorChainStaysBounded) {
  const int paragraphs = 5000;
  std::string html = "<style>p~p~p{display:none} p~p~p~p~p~p~p~p{color:red;display:none}</style>";
  for (int k = 0; k < paragraphs; ++k) html += "<p>x</p>";
  auto* parser = new CHTMLParser2();
  auto* tree = new HTMLDOMTree();
  parser->addListener(tree);
  ASSERT_EQ(parser->parseBuffer(html.data(), html.size(), true, true, false), 0);
  // Read after the parse, so the difference taken below counts the allocations of the styling step
  // alone.
  const uint64_t before = host().allocations();
  // Refuses blocks of 1048576 bytes or more while styles are applied. Code that asked for one
  // would lose matches and fail the counts below.
  host().failAtLeast(1u << 20);
  tree->applyStyles();
  const uint64_t used = host().allocations() - before;
  host().failAtLeast(0);
  // Per paragraph: at most a couple of matched-rule blocks, plus the lists.
  EXPECT_LT(used, static_cast<uint64_t>(paragraphs) * 3);
  ascommon::sstring text;
  size_t length = 0;
  ASSERT_NE(tree->getAllTextCSSProperty(text, &length), nullptr);
  // The first two paragraphs stay visible.
  EXPECT_FLOAT_EQ(tree->getInvisiblePercent(), 100.0f * (paragraphs - 2) / paragraphs);
  // A chain of eight p selectors needs seven earlier paragraphs, so the first seven stay
  // uncoloured and 4993 of the 5000 turn red. The colour is read from the p, the parent of the
  // text node.
  size_t red = 0;
  for (const HTMLDOMNode* node : tree->getStyledText()) red += node->m_parent->m_color.m_red == 255;
  EXPECT_EQ(red, static_cast<size_t>(paragraphs - 7));
  for (const HTMLDOMNode* node : tree->getStyledText()) EXPECT_LE(node->m_parent->m_matchedRules.size(), 2u);
  delete tree;
  delete parser;
}

// Many rules over many nodes: the match stops at its budget instead of
// growing with rules x nodes, and says so.
TEST_F(DomBounds, MatchBudgetStopsHugeSheets) {
  std::string html = "<style>";
  const int rules = 600;
  // The universal selector makes each rule try the whole tree, so the work grows as rules times
  // nodes, and the text nodes count among the nodes.
  for (int k = 0; k < rules; ++k) html += "*{color:red}";
  html += "</style>";
  for (int k = 0; k < 1200; ++k) html += "<b>x</b>";
  auto* parser = new CHTMLParser2();
  auto* tree = new HTMLDOMTree();
  parser->addListener(tree);
  ASSERT_EQ(parser->parseBuffer(html.data(), html.size(), true, true, false), 0);
  // 600 rules over 2400 nodes would take about 2 million visits.
  tree->setMatchBudget(200000);
  tree->applyStyles();
  bool traced = false;
  // Other trace lines may be present, so the search goes through them all and needs just one hit.
  for (const auto& line : host().traces()) traced |= line.text.find("Style matching stopped") != std::string::npos;
  EXPECT_TRUE(traced);
  // The rules applied before the budget ran out still count.
  ASSERT_FALSE(tree->getStyledText().empty());
  EXPECT_EQ(tree->getStyledText().front()->m_color.m_red, 255u);
  delete tree;
  delete parser;
}

class DomMemory : public orvel_test::TestHostFixture {};

// Every fixture and corpus message read as one HTML document: no crash, no
// leak, and the results stay in their ranges.
TEST_F(DomMemory, CorpusMessages) {
  // Counted so that the test fails when no message is found, instead of passing without having
  // checked anything.
  size_t files = 0;
  for (const std::filesystem::path& path : orvel_test::testMessages()) {
    // Binary mode keeps the bytes as stored, so line endings and control characters reach the
    // parser unchanged.
    std::ifstream in(path, std::ios::binary);
    const std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (message.empty()) continue;
    ++files;
    auto* parser = new CHTMLParser2();
    auto* tree = new HTMLDOMTree();
    parser->addListener(tree);
    parser->parseBuffer(message.data(), message.size(), true, true, false);
    tree->applyStyles();
    ascommon::sstring text;
    size_t length = 0;
    tree->getAllTextCSSProperty(text, &length);
    EXPECT_GE(tree->getInvisiblePercent(), 0.0f) << path;
    EXPECT_LE(tree->getInvisiblePercent(), 100.0f) << path;
    for (const HTMLDOMNode* node : tree->getStyledText()) {
      // Guards the two-digit form and the contrast arithmetic, both of which expect components of
      // at most 255.
      EXPECT_LE(node->m_color.m_red, 255u);
      EXPECT_LE(node->m_background.m_blue, 255u);
    }
    text.clear();
    delete tree;
    delete parser;
  }
  EXPECT_GT(files, 0u);
}

TEST_F(DomMemory, FailuresWhileBuildingAndStyling) {
  const std::string html =
      "<style>p.a{color:red} div>p{font-size:2em}</style><div><p class=\"a\" style=\"display:none\">x</p>"
      "<font color=\"red\" bgcolor=\"blue\">y</font></div>z";
  // Moves the failure point one allocation further each round, with a fresh parser and tree, so
  // that one failure after another is met along the path. The return codes are ignored on purpose:
  // a round may end with a partial tree, but it must not crash or leak.
  for (int64_t k = 0; k < 400; ++k) {
    auto* parser = new CHTMLParser2();
    auto* tree = new HTMLDOMTree();
    parser->addListener(tree);
    // Set after both objects exist, so their own creation is not part of the experiment.
    host().failAfter(k);
    parser->parseBuffer(html.data(), html.size(), true, true, false);
    tree->applyStyles();
    ascommon::sstring text;
    size_t length = 0;
    tree->getAllTextCSSProperty(text, &length);
    host().failAfter(-1);
    // Complete means that the three texts x, y and z were styled and some visible text came out. A
    // failure elsewhere can leave both true, which is why the loop also goes past k = 100 before
    // it stops.
    const bool complete = tree->getStyledText().size() == 3 && length > 0;
    text.clear();
    delete tree;
    delete parser;
    if (complete && k > 100) break;
  }
}

TEST_F(DomMemory, OutputBufferFailureIsTraced) {
  // Large enough that the output buffer reaches the 6000-byte limit set below, which is switched
  // on only after parsing and styling have had their memory.
  const std::string body(6000, 'w');
  const std::string html = "<p>" + body + "</p>";
  auto* parser = new CHTMLParser2();
  auto* tree = new HTMLDOMTree();
  parser->addListener(tree);
  parser->parseBuffer(html.data(), html.size(), true, true, false);
  tree->applyStyles();
  host().clearTraces();
  host().failAtLeast(6000);
  ascommon::sstring text("kept");
  // A value the call cannot produce by accident, so the later check for 0 proves that the length
  // is reset on failure. The text, in contrast, must keep what it held.
  size_t length = 99;
  EXPECT_EQ(tree->getAllTextCSSProperty(text, &length), nullptr);
  host().failAtLeast(0);
  EXPECT_EQ(length, 0u);
  EXPECT_STREQ(text.c_str(), "kept");
  const auto traces = host().traces();
  // Ends the test unless there is exactly one trace, as the following lines index it. The earlier
  // traces were cleared for this count.
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0].level, AS_TRACE_INFO);
  // The trace wording is matched literally, number included, so a change to that message in the
  // tree must be made here too.
  EXPECT_NE(traces[0].text.find("htmldomtree:201 ] - Eroare alocare in CHTMLParser2::getAllTextCSSProperty"),
            std::string::npos)
      << traces[0].text;
  text.clear();
  delete tree;
  delete parser;
}

// Calls the listener methods directly, without a parser, so the return codes can be seen one by
// one.
TEST_F(DomMemory, NodeAllocationFailureReturnsTheCode) {
  auto* tree = new HTMLDOMTree();
  CHTMLTag tag;
  tag.id = TAG_DIV;
  tag.opening = 1;
  const CHTMLAttributeList none;
  host().failAll();
  EXPECT_EQ(tree->onTagAttributes(&tag, none), HTMLDOMTree::kNoMemory);
  CHTMLText text;
  text.m_text = "t";
  text.m_length = 1;
  EXPECT_EQ(tree->onText(&text), HTMLDOMTree::kNoMemory);
  host().failAll(false);
  // The same calls succeed once memory is back, so the failure has not spoiled the tree.
  EXPECT_EQ(tree->onTagAttributes(&tag, none), 0);
  EXPECT_EQ(tree->onText(&text), 0);
  // One child only: the failed calls left no node behind, and the text went into the open div, not
  // beside it.
  EXPECT_EQ(tree->getRoot()->m_children.size(), 1u);
  delete tree;
}

}  // namespace
