// HTMLDOMTree: a simplified, styled element tree of one HTML part.
//
// The tree is a listener of CHTMLParser2 (register it last). While the parser
// replays its records the tree builds one node per element and per text run,
// parses the style elements and the style, color and bgcolor attributes with
// its own CSSParser, and then, on applyStyles(), matches the rules, computes
// every node's colour, background, font size and visibility and collects the
// nodes that carry text (the styled-text list). getAllTextCSSProperty() then
// answers the text a reader would see and the share of text that is hidden.
//
// Deliberate simplifications of CSS: a blank between compounds acts as the
// child combinator; "a ~ b" matches every b after an a in breadth-first
// order, not only its later siblings; display and visibility are not
// inherited but a hidden element hides everything below it.
//
// Guarantees:
// - Building is linear in the records: a closing tag that matches no open
//   element is refused without a walk, and the walk of one that matches
//   closes every element it passes.
// - Nothing recurses, so any nesting depth is safe.
// - Style matching keeps each generation of a selector free of duplicates
//   and each node's matched rules to those that can still decide a lookup,
//   so memory stays linear in nodes plus rules. Candidates come from indexes
//   by id, first class word and tag. The whole match is bounded by
//   kMatchBudget node visits (or what setMatchBudget gives: the parts
//   breaker shares one budget among the HTML parts of a message, see
//   engines/htmlparser/message_budget.h); the rules after the budget runs
//   out are not applied (traced once).
// - Pointers into the parser's copies stay valid only while that parser
//   lives; the tree must not outlive it.
// - Memory comes from the host services; a node that cannot be allocated is
//   dropped with its element. No locking: one tree, one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/host_alloc.h"
#include "common/sstring.h"
#include "engines/htmlparser2/css_parser.h"
#include "engines/htmlparser2/css_values.h"
#include "engines/htmlparser2/html_elements.h"
#include "engines/htmlparser2/html_listener.h"
#include "engines/htmlparser2/html_tag_ids.h"

class HTMLDOMNode : public ascommon::CHostAllocated {
 public:
  HTMLDOMNode() = default;
  ~HTMLDOMNode() = default;
  HTMLDOMNode(const HTMLDOMNode&) = delete;
  HTMLDOMNode& operator=(const HTMLDOMNode&) = delete;

  // Links the node as the last child of the parent (null: nothing). False
  // when memory fails; the node is then not linked.
  bool setParent(HTMLDOMNode* parent);

  // The value that styles this node under the name: the inline rule's, else
  // the attribute rule's, else the first important one of the matched
  // rules, else the last matched rule's (null when it does not declare it).
  const CSSAttributeValue* getOwnValue(std::string_view name) const;
  // getOwnValue of the node, then of each ancestor; where (when not null)
  // receives the node the value was found on.
  const CSSAttributeValue* getInheritedValue(std::string_view name, const HTMLDOMNode** where = nullptr) const;

  // Colour, background, font size, visibility and content text from the
  // node's own values and its parent's computed style (the parent must have
  // been computed first).
  void computeStyle();
  // Hides a visible node whose colour is within a distance of 39 of its
  // background, or whose font is 5 px or smaller.
  void checkContrast();
  // 0 below 8.1 px, else the visible flag.
  uint8_t isLegible() const;
  // A style from inherited values alone, walking the ancestors.
  void computeInheritedStyle();
  // The font size from the nearest font-size values up the ancestors; the
  // relative values it passes are rewritten to the absolute sizes reached.
  float resolveFontSize();

  // Records the rule as matched. Keeps only the entries that can decide a
  // lookup: the last rule, and before it the rules that hold the first
  // important value of some name. False when memory fails.
  bool addMatchedRule(CSSStyleRule* rule);

  uint64_t getTextLength() const { return m_textLength; }
  const char* getText() const { return m_text; }

  uint32_t m_tagId = TAG_UNKNOWN;
  const char* m_id = nullptr;  // in the lower-case copy
  uint64_t m_idLength = 0;
  const char* m_class = nullptr;  // in the lower-case copy
  uint64_t m_classLength = 0;
  uint8_t m_link = 0;  // an a element with an href
  HTMLDOMNode* m_parent = nullptr;
  HTMLDOMNode* m_nextSibling = nullptr;
  HtmlVector<HTMLDOMNode*> m_children;
  CSSStyleRule* m_inlineRule = nullptr;     // from the style attribute
  CSSStyleRule* m_attributeRule = nullptr;  // from color and bgcolor
  HtmlVector<CSSStyleRule*> m_matchedRules;
  float m_fontSize = 16.0f;
  CSSColor m_color{0, 0, 0, 255};
  CSSColor m_background{255, 255, 255, 255};
  uint8_t m_visible = 1;
  const char* m_text = nullptr;
  uint64_t m_textLength = 0;
  int32_t m_blockBreaks = 0;
  // Position in the breadth-first node list of the last applyStyles.
  uint32_t m_listIndex = 0;
};

class HTMLDOMTree : public IHTMLParserListener {
 public:
  // Node visits (candidate tests and rule receipts) allowed for matching.
  static constexpr uint64_t kMatchBudget = uint64_t{1} << 25;
  // Computed font sizes are kept within this many pixels either way.
  static constexpr float kMaxFontSize = 1.0e6f;
  // Result of a node that cannot be allocated.
  static constexpr int32_t kNoMemory = -102;

  HTMLDOMTree();
  ~HTMLDOMTree() override;
  HTMLDOMTree(const HTMLDOMTree&) = delete;
  HTMLDOMTree& operator=(const HTMLDOMTree&) = delete;

  int32_t onDocument(const char* html, const char* lower) override;
  int32_t onTag(const CHTMLTag* tag, const char* lower) override;
  int32_t onTagAttributes(const CHTMLTag* tag, const CHTMLAttributeList& attributes) override;
  int32_t onText(const CHTMLText* text) override;
  int32_t onUrl(const CHTMLURL* url) override;
  int32_t onImage(const CHTMLImage* image) override;
  int32_t onMeta(const CHTMLMeta* meta) override;
  int32_t onTitle(const CHTMLTitle* title) override;
  int32_t onComment(const CHTMLComment* comment) override;
  int32_t onForm(const CHTMLForm* form) override;
  int32_t onScript(const CHTMLScript* script) override;
  int32_t onUnknownTag(const CHTMLUnknownTag* tag) override;

  // Matches the rules, computes every node's style and fills the
  // styled-text list. Once, after the parse.
  void applyStyles();
  // Node visits allowed to applyStyles (kMatchBudget unless set).
  void setMatchBudget(uint64_t visits) { m_matchBudget = visits; }
  // Node visits the last applyStyles made (at most a little over the budget).
  uint64_t getMatchVisits() const { return m_matchVisits; }
  // The visible text (each node's block breaks as line feeds, then its text
  // with character references decoded when it is visible and at least 8.1 px)
  // assigned to output; its length in *length. Sets the has-invisible-text
  // flag, the invisible percent and the has-CSS-content flag. Null, length 0
  // and the output untouched when there is nothing (or memory fails).
  const char* getAllTextCSSProperty(ascommon::sstring& output, size_t* length);
  // Appends the text at output[position], decoding character references;
  // the output needs room for length bytes. 0.
  static int32_t copyDecodedText(const char* text, size_t length, char* output, size_t& position);

  const HtmlVector<HTMLDOMNode*>& getStyledText() const { return m_styledText; }
  CSSParser& getCSSParser() { return m_css; }
  const CSSParser& getCSSParser() const { return m_css; }
  const HTMLDOMNode* getRoot() const { return m_root; }
  uint8_t hasInvisibleText() const { return m_hasInvisibleText; }
  float getInvisiblePercent() const { return m_invisiblePercent; }
  uint8_t hasCssContent() const { return m_hasCssContent; }

 private:
  // Building states.
  enum : int32_t { kAfterVoid = 0, kInStyle = 1, kInScript = 2, kNormal = 3 };
  static constexpr uint32_t kCountedTags = 1400;

  int32_t nextState(const CHTMLTag& tag) const;
  int32_t openElement(const CHTMLTag& tag, const CHTMLAttributeList& attributes);
  void closeElement(uint32_t tagId);
  void parseStyleSheet(const CHTMLTag& closing);
  HTMLDOMNode* newNode();
  // The current parent moves up to `to`; the open-element counts follow.
  void leaveUpTo(HTMLDOMNode* to);
  void enter(HTMLDOMNode* node);
  uint32_t& openCount(uint32_t tagId);

  CSSParser m_css;
  const char* m_html = nullptr;
  const char* m_lower = nullptr;
  int32_t m_state = kAfterVoid;
  // The end of the style start tag, from which the sheet is measured.
  uint64_t m_styleStartEnd = 0;
  HTMLDOMNode* m_root = nullptr;
  HTMLDOMNode* m_current = nullptr;
  HTMLDOMNode* m_parent = nullptr;
  HtmlVector<HTMLDOMNode*> m_styledText;
  int32_t m_openUnknownTags = 0;
  uint32_t m_lastOpeningTag = TAG_UNKNOWN;
  uint8_t m_hasInvisibleText = 0;
  float m_invisiblePercent = 0.0f;
  uint8_t m_hasCssContent = 0;

  // Every node but the root, in creation order (which is document order:
  // a node always joins the open element chain of the latest node).
  HtmlVector<HTMLDOMNode*> m_nodes;
  // The declaration texts made from color and bgcolor attributes: string
  // values of their rules point into them.
  HtmlVector<char*> m_attributeTexts;
  // Open elements per tag id on the chain from the current parent up to the
  // root (the root excluded); ids beyond the table share the last slot.
  uint32_t m_openCounts[kCountedTags] = {};
  uint64_t m_matchBudget = kMatchBudget;
  uint64_t m_matchVisits = 0;
};
