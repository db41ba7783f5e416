// HTMLDOMTree: building from the parser's events, style matching, computed
// style and the visible text. HTMLDOMNode: value lookup and computed style.
#include "engines/htmlparser2/dom_tree.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "common/as_services.h"

namespace {

constexpr std::string_view kColor = "color";
constexpr std::string_view kBackgroundColor = "background-color";
constexpr std::string_view kFontSize = "font-size";
constexpr std::string_view kDisplay = "display";
constexpr std::string_view kVisibility = "visibility";
constexpr std::string_view kContent = "content";

// Void elements, comments and the doctype: no node, and the state after them
// is "after a void element".
bool isVoidTag(uint32_t id) {
  switch (id) {
    case TAG_AREA:
    case TAG_META:
    case TAG_BASE:
    case TAG_BR:
    case TAG_HR:
    case TAG_COL:
    case TAG_PARAM:
    case TAG_EMBED:
    case TAG_IMG:
    case TAG_INPUT:
    case TAG_LINK:
    case TAG_DOCTYPE:
    case TAG_COMMENT:
      return true;
    default:
      return false;
  }
}

const CSSColor* asColor(const CSSAttributeValue* value) {
  return value && value->m_type == CSS_VALUE_COLOR ? static_cast<const CSSColor*>(value) : nullptr;
}
const CSSSize* asSize(const CSSAttributeValue* value) {
  return value && value->m_type == CSS_VALUE_SIZE ? static_cast<const CSSSize*>(value) : nullptr;
}
const CSSBoolean* asBoolean(const CSSAttributeValue* value) {
  return value && value->m_type == CSS_VALUE_BOOLEAN ? static_cast<const CSSBoolean*>(value) : nullptr;
}
const CSSValueString* asString(const CSSAttributeValue* value) {
  return value && value->m_type == CSS_VALUE_STRING ? static_cast<const CSSValueString*>(value) : nullptr;
}

// Squared colour distance as unsigned 32-bit differences and squares, read
// as a signed number.
int32_t squaredDistance(const CSSColor& a, const CSSColor& b) {
  const uint32_t red = a.m_red - b.m_red;
  const uint32_t green = a.m_green - b.m_green;
  const uint32_t blue = a.m_blue - b.m_blue;
  return static_cast<int32_t>(red * red + green * green + blue * blue);
}

float clampFontSize(float size) {
  if (size > HTMLDOMTree::kMaxFontSize) return HTMLDOMTree::kMaxFontSize;
  if (size < -HTMLDOMTree::kMaxFontSize) return -HTMLDOMTree::kMaxFontSize;
  return size;
}

}  // namespace

// ---- HTMLDOMNode -----------------------------------------------------------

bool HTMLDOMNode::setParent(HTMLDOMNode* parent) {
  if (!parent) return true;
  HTMLDOMNode* previous = parent->m_children.empty() ? nullptr : parent->m_children.back();
  try {
    parent->m_children.push_back(this);
  } catch (...) {
    return false;
  }
  if (previous) previous->m_nextSibling = this;
  m_parent = parent;
  return true;
}

const CSSAttributeValue* HTMLDOMNode::getOwnValue(std::string_view name) const {
  if (m_inlineRule) {
    if (const CSSAttributeValue* value = m_inlineRule->getValue(name)) return value;
  }
  if (m_attributeRule) {
    if (const CSSAttributeValue* value = m_attributeRule->getValue(name)) return value;
  }
  if (m_matchedRules.empty()) return nullptr;
  for (const CSSStyleRule* rule : m_matchedRules) {
    const CSSAttributeValue* value = rule->getValue(name);
    if (value && value->m_important) return value;
  }
  return m_matchedRules.back()->getValue(name);
}

const CSSAttributeValue* HTMLDOMNode::getInheritedValue(std::string_view name, const HTMLDOMNode** where) const {
  for (const HTMLDOMNode* node = this; node; node = node->m_parent) {
    if (const CSSAttributeValue* value = node->getOwnValue(name)) {
      if (where) *where = node;
      return value;
    }
  }
  return nullptr;
}

// An entry that is no longer last still decides a lookup only when it holds
// the first important value of some name among the entries before it.
bool HTMLDOMNode::addMatchedRule(CSSStyleRule* rule) {
  if (!m_matchedRules.empty()) {
    CSSStyleRule* last = m_matchedRules.back();
    if (last == rule) return true;
    bool decides = false;
    if (last->hasImportant()) {
      const size_t before = m_matchedRules.size() - 1;
      for (const auto& entry : last->m_names) {
        if (!last->m_values[static_cast<size_t>(entry.second)]->m_important) continue;
        bool first = true;
        for (size_t k = 0; k < before && first; ++k) {
          const CSSAttributeValue* earlier = m_matchedRules[k]->getValue(entry.first);
          if (earlier && earlier->m_important) first = false;
        }
        if (first) {
          decides = true;
          break;
        }
      }
    }
    if (!decides) m_matchedRules.pop_back();
  }
  try {
    m_matchedRules.push_back(rule);
  } catch (...) {
    return false;
  }
  return true;
}

void HTMLDOMNode::computeStyle() {
  const HTMLDOMNode* parent = m_parent;
  if (const CSSColor* color = asColor(getOwnValue(kColor))) {
    m_color = *color;
  } else if (parent) {
    m_color = parent->m_color;
  }
  if (const CSSColor* background = asColor(getOwnValue(kBackgroundColor))) {
    m_background = *background;
  } else if (parent) {
    m_background = parent->m_background;
  }
  if (const CSSSize* size = asSize(getOwnValue(kFontSize))) {
    const float base = parent ? parent->m_fontSize : 16.0f;
    m_fontSize = clampFontSize(size->m_unit == CSSSize::kAbsolute ? size->m_value : base * size->m_value);
  } else if (parent) {
    m_fontSize = parent->m_fontSize;
  }
  m_visible = 1;
  if (parent && !parent->m_visible) {
    m_visible = 0;
  } else {
    if (const CSSBoolean* display = asBoolean(getOwnValue(kDisplay))) m_visible = display->m_value;
    if (m_visible) {
      if (const CSSBoolean* visibility = asBoolean(getOwnValue(kVisibility))) m_visible = visibility->m_value;
    }
  }
  if (m_visible && !m_text) {
    if (const CSSValueString* content = asString(getOwnValue(kContent))) {
      m_text = content->m_text;
      m_textLength = content->m_length;
    }
  }
}

void HTMLDOMNode::checkContrast() {
  if (!m_visible) return;
  if (!(squaredDistance(m_color, m_background) > 1521)) {
    m_visible = 0;
  } else if (!(m_fontSize > 5.0)) {
    m_visible = 0;
  }
}

uint8_t HTMLDOMNode::isLegible() const { return m_fontSize < 8.1 ? 0 : m_visible; }

void HTMLDOMNode::computeInheritedStyle() {
  m_fontSize = clampFontSize(resolveFontSize());
  const CSSColor* color = asColor(getInheritedValue(kColor));
  m_color = color ? *color : CSSColor(0, 0, 0, 255);
  const CSSColor* background = asColor(getInheritedValue(kBackgroundColor));
  m_background = background ? *background : CSSColor(255, 255, 255, 255);
  m_visible = squaredDistance(m_color, m_background) >= 1522 ? 1 : 0;
  if (m_visible && !(m_fontSize > 5.0)) m_visible = 0;
  if (m_visible) {
    if (const CSSBoolean* display = asBoolean(getInheritedValue(kDisplay))) m_visible = display->m_value;
  }
  if (m_visible) {
    if (const CSSBoolean* visibility = asBoolean(getInheritedValue(kVisibility))) m_visible = visibility->m_value;
  }
}

float HTMLDOMNode::resolveFontSize() {
  const HTMLDOMNode* where = nullptr;
  const CSSSize* found = asSize(getInheritedValue(kFontSize, &where));
  if (!found) return 16.0f;
  if (found->m_unit == CSSSize::kAbsolute) return found->m_value;
  try {
    // The values belong to the rules, which the tree holds as modifiable.
    HtmlVector<CSSSize*> chain;
    chain.push_back(const_cast<CSSSize*>(found));
    float base = 16.0f;
    for (const HTMLDOMNode* node = where->m_parent; node;) {
      const HTMLDOMNode* at = nullptr;
      const CSSSize* size = asSize(node->getInheritedValue(kFontSize, &at));
      if (!size) break;
      if (size->m_unit == CSSSize::kAbsolute) {
        base = size->m_value;
        break;
      }
      chain.push_back(const_cast<CSSSize*>(size));
      node = at->m_parent;
    }
    float product = base;
    for (size_t k = chain.size(); k-- > 0;) {
      product = clampFontSize(product * chain[k]->m_value);
      chain[k]->m_value = product;
      chain[k]->m_unit = CSSSize::kAbsolute;
    }
    return product;
  } catch (...) {
    return 16.0f;
  }
}

// ---- HTMLDOMTree: building -------------------------------------------------

HTMLDOMTree::HTMLDOMTree() {
  m_css.init();
  m_root = new (std::nothrow) HTMLDOMNode();
  if (m_root) m_root->m_tagId = TAG_UNKNOWN;
  m_parent = m_root;
}

HTMLDOMTree::~HTMLDOMTree() {
  for (HTMLDOMNode* node : m_nodes) delete node;
  delete m_root;
  for (char* text : m_attributeTexts) ascommon::hostFree(text);
}

uint32_t& HTMLDOMTree::openCount(uint32_t tagId) {
  return m_openCounts[tagId < kCountedTags ? tagId : kCountedTags - 1];
}

void HTMLDOMTree::enter(HTMLDOMNode* node) {
  m_parent = node;
  ++openCount(node->m_tagId);
}

void HTMLDOMTree::leaveUpTo(HTMLDOMNode* to) {
  while (m_parent && m_parent != to && m_parent != m_root) {
    uint32_t& count = openCount(m_parent->m_tagId);
    if (count > 0) --count;
    m_parent = m_parent->m_parent;
  }
  if (!m_parent) m_parent = m_root;
}

HTMLDOMNode* HTMLDOMTree::newNode() {
  if (!m_root || !m_parent) return nullptr;
  auto* node = new (std::nothrow) HTMLDOMNode();
  if (!node) return nullptr;
  try {
    m_nodes.push_back(node);
  } catch (...) {
    delete node;
    return nullptr;
  }
  if (!node->setParent(m_parent)) {
    m_nodes.pop_back();
    delete node;
    return nullptr;
  }
  m_current = node;
  return node;
}

int32_t HTMLDOMTree::onDocument(const char* html, const char* lower) {
  m_html = html;
  m_lower = lower;
  return 0;
}

int32_t HTMLDOMTree::onTag(const CHTMLTag*, const char*) { return 0; }
int32_t HTMLDOMTree::onUrl(const CHTMLURL*) { return 0; }
int32_t HTMLDOMTree::onImage(const CHTMLImage*) { return 0; }
int32_t HTMLDOMTree::onMeta(const CHTMLMeta*) { return 0; }
int32_t HTMLDOMTree::onTitle(const CHTMLTitle*) { return 0; }
int32_t HTMLDOMTree::onComment(const CHTMLComment*) { return 0; }
int32_t HTMLDOMTree::onForm(const CHTMLForm*) { return 0; }
int32_t HTMLDOMTree::onScript(const CHTMLScript*) { return 0; }
int32_t HTMLDOMTree::onUnknownTag(const CHTMLUnknownTag*) { return 0; }

// The sheet is the text between the end of the style start tag and the
// closing record (which the parser places right after the start tag for a
// style element left open, so that one yields nothing).
void HTMLDOMTree::parseStyleSheet(const CHTMLTag& closing) {
  if (!m_lower) return;
  const uint64_t start = m_styleStartEnd + 1;
  if (closing.start <= start) return;
  m_css.parse(m_lower + start, (m_html ? m_html : m_lower) + start, closing.start - start, CSSParser::kModeSheet);
}

int32_t HTMLDOMTree::onTagAttributes(const CHTMLTag* tag, const CHTMLAttributeList& attributes) {
  if (!tag) return 0;
  switch (m_state) {
    case kInStyle:
      if (tag->id == TAG_STYLE && !tag->opening) {
        parseStyleSheet(*tag);
        m_state = kAfterVoid;
      }
      return 0;
    case kInScript:
      if (tag->id == TAG_SCRIPT && !tag->opening) m_state = kAfterVoid;
      return 0;
    default:
      if (tag->opening && tag->id == TAG_STYLE) {
        m_state = kInStyle;
        m_styleStartEnd = tag->end;
        return 0;
      }
      if (tag->opening && tag->id == TAG_SCRIPT) {
        m_state = kInScript;
        return 0;
      }
      if (isVoidTag(tag->id)) {
        m_state = kAfterVoid;
        return 0;
      }
      m_state = kNormal;
      break;
  }

  if (tag->id == TAG_UNKNOWN) {
    if (tag->opening) {
      ++m_openUnknownTags;
    } else if (m_lastOpeningTag == TAG_UNKNOWN) {
      --m_openUnknownTags;
    }
    if (m_openUnknownTags > 5) return 0;
  }
  if (tag->id == TAG_TEXT) return 0;
  if (tag->opening) return openElement(*tag, attributes);
  closeElement(tag->id);
  return 0;
}

int32_t HTMLDOMTree::openElement(const CHTMLTag& tag, const CHTMLAttributeList& attributes) {
  m_lastOpeningTag = tag.id;
  HTMLDOMNode* node = newNode();
  if (!node) return kNoMemory;

  const CHTMLAttribute* color = nullptr;
  const CHTMLAttribute* style = nullptr;
  const CHTMLAttribute* bgcolor = nullptr;
  bool href = false;
  for (const CHTMLAttribute& attribute : attributes) {
    switch (attribute.kind) {
      case HTML_ATTR_ID:
        node->m_id = attribute.value;
        node->m_idLength = attribute.length;
        break;
      case HTML_ATTR_CLASS:
        node->m_class = attribute.value;
        node->m_classLength = attribute.length;
        break;
      case HTML_ATTR_HREF:
        href = true;
        break;
      case HTML_ATTR_COLOR:
        if (!color) color = &attribute;
        break;
      case HTML_ATTR_STYLE:
        if (!style) style = &attribute;
        break;
      case HTML_ATTR_BGCOLOR:
        if (!bgcolor) bgcolor = &attribute;
        break;
      default:
        break;
    }
  }

  int32_t result = 0;
  if (style && style->value) {
    // The value points into the lower-case copy; the html copy has the same
    // layout.
    const char* html = m_html && m_lower ? m_html + (style->value - m_lower) : style->value;
    const int32_t parsed = m_css.parse(style->value, html, style->length, CSSParser::kModeDeclarations);
    if (parsed == 0) {
      node->m_inlineRule = m_css.getRules().back();
    } else {
      result = parsed;
    }
  }

  const bool hasColor = color && color->value;
  const bool hasBgcolor = bgcolor && bgcolor->value;
  if (hasColor || hasBgcolor) {
    static constexpr std::string_view kColorPart = ";color:";
    static constexpr std::string_view kBackgroundPart = ";background-color:";
    uint64_t size = 1;
    if (hasColor) size += kColorPart.size() + color->length;
    if (hasBgcolor) size += kBackgroundPart.size() + bgcolor->length;
    char* text = nullptr;
    try {
      m_attributeTexts.reserve(m_attributeTexts.size() + 1);
      text = static_cast<char*>(ascommon::hostAllocNoThrow(static_cast<size_t>(size)));
    } catch (...) {
      text = nullptr;
    }
    if (text) {
      m_attributeTexts.push_back(text);  // room reserved above
      size_t at = 0;
      auto put = [text, &at](const char* bytes, uint64_t length) {
        std::memcpy(text + at, bytes, static_cast<size_t>(length));
        at += static_cast<size_t>(length);
      };
      if (hasColor) {
        put(kColorPart.data(), kColorPart.size());
        put(color->value, color->length);
      }
      if (hasBgcolor) {
        put(kBackgroundPart.data(), kBackgroundPart.size());
        put(bgcolor->value, bgcolor->length);
      }
      text[at] = '\0';
      if (m_css.parse(text, text, at, CSSParser::kModeDeclarations) == 0)
        node->m_attributeRule = m_css.getRules().back();
    }
  }

  node->m_tagId = tag.id;
  if (tag.id == TAG_A && href) node->m_link = 1;
  enter(node);
  return result;
}

// The nearest open element of the tag closes with everything opened inside
// it. The open counts answer "none" without a walk, and a walk that finds
// the element pops every node it passed, so the work stays linear.
void HTMLDOMTree::closeElement(uint32_t tagId) {
  if (openCount(tagId) == 0) return;
  for (HTMLDOMNode* node = m_parent; node && node != m_root; node = node->m_parent) {
    if (node->m_tagId == tagId) {
      leaveUpTo(node->m_parent);
      return;
    }
  }
}

int32_t HTMLDOMTree::onText(const CHTMLText* text) {
  if (m_state != kNormal || !text) return 0;
  HTMLDOMNode* node = newNode();
  if (!node) return kNoMemory;
  size_t length = 0;
  node->m_tagId = TAG_TEXT;
  node->m_text = text->getText(&length);
  node->m_textLength = node->m_text ? length : 0;
  node->m_blockBreaks = text->m_blockCount > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
                            ? std::numeric_limits<int32_t>::max()
                            : static_cast<int32_t>(text->m_blockCount);
  // The parser passes no closing record after a title's text.
  if (m_parent && m_parent != m_root && m_parent->m_tagId == TAG_TITLE) leaveUpTo(m_parent->m_parent);
  return 0;
}

// ---- HTMLDOMTree: styles ---------------------------------------------------

namespace {

bool componentMatches(const CSSSelectorComponent& component, const HTMLDOMNode* node, uint64_t& work) {
  if (!node) return false;
  const uint32_t tag = node->m_tagId;
  if (tag == TAG_HEAD || tag == TAG_TITLE || tag == TAG_HTML || tag == TAG_TEXT) return false;
  if (component.m_tagId != CSS_TAG_UNIVERSAL && component.m_tagId != tag) return false;
  if (!component.m_id.empty()) {
    if (!node->m_id || node->m_idLength != component.m_id.size() ||
        std::memcmp(node->m_id, component.m_id.data(), component.m_id.size()) != 0) {
      return false;
    }
  }
  if (!component.m_classes.empty()) {
    if (!node->m_class || node->m_classLength == 0) return false;
    // Every word of the attribute must be one of the selector's classes.
    const std::string_view classes(node->m_class, static_cast<size_t>(node->m_classLength));
    size_t at = 0;
    while (at < classes.size()) {
      if (classes[at] == ' ') {
        ++at;
        continue;
      }
      size_t end = classes.find(' ', at);
      if (end == std::string_view::npos) end = classes.size();
      ++work;
      if (component.m_classes.find(classes.substr(at, end - at)) == component.m_classes.end()) return false;
      at = end;
    }
  }
  if (component.m_linkOnly && !node->m_link) return false;
  return true;
}

std::string_view firstClassWord(const HTMLDOMNode* node) {
  if (!node->m_class) return {};
  const std::string_view classes(node->m_class, static_cast<size_t>(node->m_classLength));
  const size_t start = classes.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  const size_t end = classes.find(' ', start);
  return classes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// The breadth-first node list with lookups of the nodes a component can
// match: by id, by first class word, by tag. Each lookup answers positions
// in ascending order, so "from position p on" is a binary search.
class NodeIndex {
 public:
  explicit NodeIndex(const HtmlVector<HTMLDOMNode*>& list) : m_list(list) {
    for (uint32_t pos = 0; pos < list.size(); ++pos) {
      const HTMLDOMNode* node = list[pos];
      m_byTag.push_back({node->m_tagId, pos});
      if (node->m_id && node->m_idLength > 0) {
        m_byId.push_back({std::string_view(node->m_id, static_cast<size_t>(node->m_idLength)), pos});
      }
      if (node->m_class && node->m_classLength > 0) {
        const std::string_view word = firstClassWord(node);
        if (word.empty()) {
          m_blankClass.push_back(pos);
        } else {
          m_byClass.push_back({word, pos});
        }
      }
    }
    std::sort(m_byTag.begin(), m_byTag.end(),
              [](const TagKey& a, const TagKey& b) { return a.tag != b.tag ? a.tag < b.tag : a.pos < b.pos; });
    auto byText = [](const TextKey& a, const TextKey& b) { return a.text != b.text ? a.text < b.text : a.pos < b.pos; };
    std::sort(m_byId.begin(), m_byId.end(), byText);
    std::sort(m_byClass.begin(), m_byClass.end(), byText);
  }

  // Calls visit(node) for every node at a position >= from that the
  // component may match (a superset; the caller tests each).
  template <typename Visit>
  void candidates(const CSSSelectorComponent& component, uint32_t from, Visit visit) const {
    if (!component.m_id.empty()) {
      visitText(m_byId, std::string_view(component.m_id), from, visit);
    } else if (!component.m_classes.empty()) {
      for (const ascommon::HostString& name : component.m_classes)
        visitText(m_byClass, std::string_view(name), from, visit);
      for (auto it = std::lower_bound(m_blankClass.begin(), m_blankClass.end(), from); it != m_blankClass.end(); ++it)
        visit(m_list[*it]);
    } else if (component.m_tagId != CSS_TAG_UNIVERSAL) {
      const TagKey key{component.m_tagId, from};
      auto it = std::lower_bound(m_byTag.begin(), m_byTag.end(), key, [](const TagKey& a, const TagKey& b) {
        return a.tag != b.tag ? a.tag < b.tag : a.pos < b.pos;
      });
      for (; it != m_byTag.end() && it->tag == component.m_tagId; ++it) visit(m_list[it->pos]);
    } else {
      for (size_t pos = from; pos < m_list.size(); ++pos) visit(m_list[pos]);
    }
  }

 private:
  struct TagKey {
    uint32_t tag;
    uint32_t pos;
  };
  struct TextKey {
    std::string_view text;
    uint32_t pos;
  };

  template <typename Visit>
  void visitText(const HtmlVector<TextKey>& keys, std::string_view text, uint32_t from, Visit& visit) const {
    auto it = std::lower_bound(keys.begin(), keys.end(), TextKey{text, from}, [](const TextKey& a, const TextKey& b) {
      return a.text != b.text ? a.text < b.text : a.pos < b.pos;
    });
    for (; it != keys.end() && it->text == text; ++it) visit(m_list[it->pos]);
  }

  const HtmlVector<HTMLDOMNode*>& m_list;
  HtmlVector<TagKey> m_byTag;
  HtmlVector<TextKey> m_byId;
  HtmlVector<TextKey> m_byClass;
  HtmlVector<uint32_t> m_blankClass;
};

}  // namespace

// Selectors are walked component by component with the latest generation of
// matched nodes. Each generation is free of duplicates: "," and "~" take
// nodes from the list (each once), ">" the children and "+" the next sibling
// of distinct nodes. For "~" the nodes after any node of the generation are
// the nodes after its first one.
void HTMLDOMTree::applyStyles() {
  if (!m_root) return;
  m_styledText.clear();
  uint64_t work = 0;
  // Without a budget no rule is matched: the nodes are not even indexed.
  if (m_matchBudget == 0) {
    for (HTMLDOMNode* node : m_nodes) node->m_matchedRules.clear();
    if (!m_css.getRules().empty())
      AS_TRACE(AS_TRACE_WARNING, "[HTMLDOMTree::applyStyles] No budget to match %zu rules\n", m_css.getRules().size());
  } else try {
    HtmlVector<HTMLDOMNode*> list;
    list.reserve(m_nodes.size());
    for (HTMLDOMNode* child : m_root->m_children) list.push_back(child);
    for (size_t k = 0; k < list.size(); ++k) {
      for (HTMLDOMNode* child : list[k]->m_children) list.push_back(child);
    }
    for (uint32_t pos = 0; pos < list.size(); ++pos) {
      list[pos]->m_listIndex = pos;
      list[pos]->m_matchedRules.clear();
    }
    const NodeIndex index(list);

    HtmlVector<HTMLDOMNode*> generation;
    HtmlVector<HTMLDOMNode*> next;
    bool memoryFailed = false;
    auto receive = [&](CSSStyleRule* rule) {
      work += generation.size();
      for (HTMLDOMNode* node : generation) {
        if (!node->addMatchedRule(rule)) memoryFailed = true;
      }
    };
    const HtmlVector<CSSStyleRule*>& rules = m_css.getRules();
    size_t ruleIndex = 0;
    for (; ruleIndex < rules.size() && !memoryFailed; ++ruleIndex) {
      if (work > m_matchBudget) break;
      CSSStyleRule* rule = rules[ruleIndex];
      if (rule->m_selector.empty()) continue;
      generation.clear();
      char pending = CSSSelectorComponent::kGroupEnd;
      for (const CSSSelectorComponent& component : rule->m_selector) {
        if (work > m_matchBudget) break;
        auto take = [&](HTMLDOMNode* node) {
          ++work;
          if (componentMatches(component, node, work)) next.push_back(node);
        };
        next.clear();
        switch (pending) {
          case CSSSelectorComponent::kGroupEnd:
            receive(rule);
            index.candidates(component, 0, take);
            generation.swap(next);
            break;
          case CSSSelectorComponent::kChild:
            for (HTMLDOMNode* node : generation) {
              for (HTMLDOMNode* child : node->m_children) take(child);
            }
            generation.swap(next);
            break;
          case CSSSelectorComponent::kNextSibling:
            for (HTMLDOMNode* node : generation) {
              if (node->m_nextSibling) take(node->m_nextSibling);
            }
            generation.swap(next);
            break;
          case CSSSelectorComponent::kLater: {
            uint32_t first = std::numeric_limits<uint32_t>::max();
            for (const HTMLDOMNode* node : generation) first = std::min(first, node->m_listIndex);
            if (!generation.empty()) index.candidates(component, first + 1, take);
            generation.swap(next);
            break;
          }
          default:
            // A component that ended a selector without ",": passed over.
            break;
        }
        pending = component.m_combinator;
      }
      if (work <= m_matchBudget) receive(rule);
    }
    if (work > m_matchBudget) {
      AS_TRACE(AS_TRACE_WARNING, "[HTMLDOMTree::applyStyles] Style matching stopped at rule %zu of %zu\n", ruleIndex,
               rules.size());
    }
  } catch (...) {
    // Out of memory: the nodes keep the rules matched so far.
  }
  m_matchVisits = work;

  // Creation order is document order with every parent before its children.
  for (HTMLDOMNode* node : m_nodes) node->computeStyle();
  try {
    for (HTMLDOMNode* node : m_nodes) {
      if (node->m_tagId == TAG_TEXT || (node->m_visible && node->m_text)) m_styledText.push_back(node);
    }
  } catch (...) {
  }
  for (HTMLDOMNode* node : m_styledText) node->checkContrast();
}

int32_t HTMLDOMTree::copyDecodedText(const char* text, size_t length, char* output, size_t& position) {
  htmlelements::copyDecodedText(text, length, output, position);
  return 0;
}

const char* HTMLDOMTree::getAllTextCSSProperty(ascommon::sstring& output, size_t* length) {
  size_t unused = 0;
  if (!length) length = &unused;
  m_hasCssContent = m_css.getContentFlag();
  uint64_t total = 0;
  uint64_t hidden = 0;
  uint64_t size = 0;
  for (const HTMLDOMNode* node : m_styledText) {
    total += node->m_textLength;
    size += node->m_textLength + static_cast<uint64_t>(node->m_blockBreaks > 0 ? node->m_blockBreaks : 0);
    if (!node->m_visible) {
      hidden += node->m_textLength;
      m_hasInvisibleText = 1;
    }
  }
  if (total > 0)
    m_invisiblePercent = static_cast<float>(static_cast<double>(hidden) / static_cast<double>(total) * 100.0);
  if (size == 0) {
    *length = 0;
    return nullptr;
  }
  const uint64_t bytes = size + (static_cast<uint64_t>(m_styledText.size()) + 1) * 2;
  char* buffer = static_cast<char*>(ascommon::hostAllocNoThrow(static_cast<size_t>(bytes)));
  if (!buffer) {
    (*_as_trace_ptr())(AS_TRACE_INFO, AS_TRACE_PREFIX "Eroare alocare in CHTMLParser2::getAllTextCSSProperty\n",
                       ::ascommon::platform::currentThreadId(), "htmldomtree", 201);
    *length = 0;
    return nullptr;
  }
  size_t position = 0;
  for (const HTMLDOMNode* node : m_styledText) {
    for (int32_t k = 0; k < node->m_blockBreaks; ++k) buffer[position++] = '\n';
    if (node->m_visible && node->m_fontSize >= 8.1 && node->m_text) {
      htmlelements::copyDecodedText(node->m_text, static_cast<size_t>(node->m_textLength), buffer, position);
    }
  }
  buffer[position] = '\0';
  const int32_t assigned = output.assign(buffer, position);
  ascommon::hostFree(buffer);
  if (assigned != 0) {
    *length = 0;
    return nullptr;
  }
  *length = position;
  return output.c_str();
}
