// HTML markup and style rules: link host flags, malformed style blocks, the
// base element, the share of hidden text in five bands, CSS content and
// images, embedded cid images, hidden URLs and a body-level first tag.
#include <span>
#include <string_view>

#include "common/bb_ids.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/body_support.h"
#include "engines/codeheur/heuristics/bodyheur.h"
#include "engines/urlparser/html_url_info.h"

using namespace bodyheur;
using nsEmlComponents::CPartBodyTextHtml;

namespace {

// The rules here mostly reduce to one question, whether at least one HTML body of the message
// passes a test, and anyHtmlBody answers it by stopping at the first body that does. Each rule
// gets the message context, gives 0.0 without one, and hands over a small test that reads a flag,
// a counter or the markup text of the body. The two URL rules and the style rule also store their
// 0 or 1 in the feature, while the others only return it. Hidden URLs are the exception, read from
// a message property instead of the bodies.
template <class Test>
bool anyHtmlBody(CEmlContextInterface* eml, Test test) {
  const auto* html = htmlParts(eml);
  if (!html) return false;
  // Parts for which htmlBody gives null are skipped, so a test can rely on a real body.
  for (uint64_t i = 0; i < html->getSize(); ++i)
    if (const CPartBodyTextHtml* body = htmlBody(html->getAt(i)); body && test(*body)) return true;
  return false;
}

// A URL of the anchor, image or text list with the flag.
bool anyUrlFlag(CEmlContextInterface* eml, uint8_t urlutils::TUrl::*flag) {
  return anyHtmlBody(eml, [&](const CPartBodyTextHtml& body) {
    // A body without URL information has no flagged URL, but later bodies are still examined.
    if (!body.m_pUrlInfo) return false;
    for (const auto* list : {&body.m_pUrlInfo->getAnchorUrls(), &body.m_pUrlInfo->getImageUrls(),
                             &body.m_pUrlInfo->getTextUrls()})
      for (const urlutils::TUrl* url : *list)
        if (url && url->*flag) return true;
    return false;
  });
}

// ASCII case-insensitive search from a position.
size_t findNoCase(std::string_view text, std::string_view needle, size_t from) {
  if (needle.size() > text.size()) return std::string_view::npos;
  // A start beyond the last possible match skips the loop and gives npos.
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    for (; k < needle.size(); ++k) {
      char c = text[i + k];
      // Only the text is folded, so the needle must already be lower case or it can never match.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != needle[k]) break;
    }
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// A "<style>" block without its close, or whose first braces are not inside it.
bool hasMalformedStyle(std::string_view text) {
  constexpr std::string_view kOpen = "<style>", kClose = "</style>";
  size_t start = findNoCase(text, kOpen, 0);
  while (start != std::string_view::npos) {
    // The close is looked for from the open tag onward, so a stray "</style>" earlier in the text
    // cannot end this block.
    const size_t end = findNoCase(text, kClose, start);
    if (end == std::string_view::npos) return true;
    // Both braces are searched in all the remaining text, not just in the block, which is why
    // their order against the close tag is checked below.
    const size_t open = text.find('{', start), close = text.find('}', start);
    // An empty block with no braces after it counts as malformed too.
    if (open == std::string_view::npos || close == std::string_view::npos) return true;
    // For "<style></style>{}" the close tag is at 7 and the braces at 15 and 16, so 16 < 7 fails
    // and the block is malformed.
    if (!(start < open && open < close && close < end)) return true;
    // Going on from the close tag keeps the search moving forward and judges each block once.
    start = findNoCase(text, kOpen, end);
  }
  return false;
}

// 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
bool isBlankChar(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// The name of the first tag of the text, or empty.
std::string_view getFirstTagName(std::string_view text) {
  // Text before the first "<" is ignored, so "hello <p>" gives "p".
  const size_t lt = text.find('<');
  if (lt == std::string_view::npos) return {};
  size_t end = lt + 1;
  while (end < text.size() && !isBlankChar(text[end]) && text[end] != '>') ++end;
  // The name keeps a slash: "</p>" gives "/p" and "<br/>" gives "br/". The result points into the
  // caller's text and must not outlive it.
  return text.substr(lt + 1, end - lt - 1);
}

// Compared by exact match, so the entries must stay lower case like the text they are tested on.
constexpr std::string_view kBodyLevelTags[] = {"style", "span", "center", "table", "font",
                                                "div",   "img",  "br",     "p",     "a"};

// The upper bound is inclusive and the lower one optional, so neighbouring bands can share a limit
// without overlapping. Bodies are judged one by one: a message with bodies at 15 and 70 percent
// hits two bands.
bool invisibleIn(CEmlContextInterface* eml, float low, bool lowIncluded, float high) {
  return anyHtmlBody(eml, [&](const CPartBodyTextHtml& body) {
    const float p = body.m_fInvisiblePercent;
    return (lowIncluded ? p >= low : p > low) && p <= high;  // NaN fails both
  });
}

}  // namespace

float CCodeHeurEngine::pfMailHasHTMLURLsEncodedDomainCharacters(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const int32_t result = anyUrlFlag(eml, &urlutils::TUrl::encodedDomain) ? 1 : 0;
  // A zero is stored as well; only a missing context leaves the feature untouched.
  codeheur::storeInt(feature, result, HEUR_HERE);
  return static_cast<float>(result);
}

float CCodeHeurEngine::pfMailHREFDomainHasExoticDot(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const int32_t result = anyUrlFlag(eml, &urlutils::TUrl::ideographicDot) ? 1 : 0;
  codeheur::storeInt(feature, result, HEUR_HERE);
  return static_cast<float>(result);
}

float CCodeHeurEngine::pfMailBodyHtmlStyle(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const int32_t result =
      anyHtmlBody(eml, [](const CPartBodyTextHtml& body) { return hasMalformedStyle(cView(body.m_mbsRaw)); }) ? 1 : 0;
  codeheur::storeInt(feature, result, HEUR_HERE);
  return static_cast<float>(result);
}

float CCodeHeurEngine::pfMailHTMLHasBaseUrlTag(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return anyHtmlBody(eml, [](const CPartBodyTextHtml& body) { return body.m_bHasBaseUrl != 0; }) ? 1.0f : 0.0f;
}

// Each band needs a member function of its own to be bound in the table, and the macro keeps the
// five bodies identical.
#define ORVEL_INVISIBLE_BAND(function, low, lowIncluded, high)                 \
  float CCodeHeurEngine::function(void*, void* context, CAFeature*) {          \
    CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);      \
    if (!eml) return 0.0f;                                                     \
    return invisibleIn(eml, low, lowIncluded, high) ? 1.0f : 0.0f;             \
  }
// Only this band includes its lower limit: 10.0 falls here, and so does 20.0, while 20.5 goes to
// the next. Below 10 or above 100 no band hits.
ORVEL_INVISIBLE_BAND(HtmlInvisiblePercent_10_20, 10.0f, true, 20.0f)
ORVEL_INVISIBLE_BAND(HtmlInvisiblePercent_20_40, 20.0f, false, 40.0f)
ORVEL_INVISIBLE_BAND(HtmlInvisiblePercent_40_60, 40.0f, false, 60.0f)
ORVEL_INVISIBLE_BAND(HtmlInvisiblePercent_60_80, 60.0f, false, 80.0f)
ORVEL_INVISIBLE_BAND(HtmlInvisiblePercent_80_100, 80.0f, false, 100.0f)
#undef ORVEL_INVISIBLE_BAND

float CCodeHeurEngine::HasCSSContentAttribute(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return anyHtmlBody(eml, [](const CPartBodyTextHtml& body) { return body.m_bCssStringValue != 0; }) ? 1.0f : 0.0f;
}

float CCodeHeurEngine::HtmlHiddenUrls(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return intProperty(eml, nsBBItem::EmlHiddenUrls, 0) > 0 ? 1.0f : 0.0f;
}

float CCodeHeurEngine::CSSImageUrls(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return anyHtmlBody(eml, [](const CPartBodyTextHtml& body) { return body.m_uCssImageUrls > 0; }) ? 1.0f : 0.0f;
}

float CCodeHeurEngine::CTCIDEmbedImg(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return anyHtmlBody(eml, [](const CPartBodyTextHtml& body) { return body.m_uCidImages > 0; }) ? 1.0f : 0.0f;
}

float CCodeHeurEngine::pfBeginTagNotOk(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return anyHtmlBody(eml, [](const CPartBodyTextHtml& body) {
           // The lower-case text lets "<DIV>" match the entry "div".
           const std::string_view text = view(body.m_mbslwrRaw);
           // The empty test must come first, since text[0] is read right after it. A body that
           // starts with a zero byte counts as empty.
           if (text.empty() || text[0] == '\0') return false;
           // A body opening with "<html>" or a doctype gives a name outside the list and does not
           // hit; one opening with "<div>" does.
           const std::string_view name = getFirstTagName(text);
           for (std::string_view tag : kBodyLevelTags)
             if (name == tag) return true;
           return false;
         })
             ? 1.0f
             : 0.0f;
}

namespace codeheur {

constexpr RuleBinding kHtmlMarkupRuleArray[] = {
    HEUR_BIND(H_MAIL_HREF_HTML_ENCODED_DOMAIN_CHARACTERS, pfMailHasHTMLURLsEncodedDomainCharacters),
    HEUR_BIND(H_MAIL_HREF_DOMAIN_EXOTIC_DOT, pfMailHREFDomainHasExoticDot),
    HEUR_BIND(H_MAIL_BODY_HTML_STYLE, pfMailBodyHtmlStyle),
    HEUR_BIND(H_MAIL_HTML_HAS_BASE_URL_TAG, pfMailHTMLHasBaseUrlTag),
    HEUR_BIND(H_INVISIBLE_TEXT_BETWEEN_10_20, HtmlInvisiblePercent_10_20),
    HEUR_BIND(H_INVISIBLE_TEXT_BETWEEN_20_40, HtmlInvisiblePercent_20_40),
    HEUR_BIND(H_INVISIBLE_TEXT_BETWEEN_40_60, HtmlInvisiblePercent_40_60),
    HEUR_BIND(H_INVISIBLE_TEXT_BETWEEN_60_80, HtmlInvisiblePercent_60_80),
    HEUR_BIND(H_INVISIBLE_TEXT_BETWEEN_80_100, HtmlInvisiblePercent_80_100),
    HEUR_BIND(H_HAS_CSS_ATTRIBUTE_CONTENT, HasCSSContentAttribute),
    HEUR_BIND(H_HTML_HIDDEN_URLS, HtmlHiddenUrls),
    HEUR_BIND(H_IMG_URL_CSS, CSSImageUrls),
    HEUR_BIND(H_CT_CID_EMBED_IMG, CTCIDEmbedImg),
    HEUR_BIND(H_TH_BEGIN_TAG_NOT_OK, pfBeginTagNotOk),
};
// The span does not own the bindings; it points at the array above, which has static storage and
// lasts as long as the program.
const std::span<const RuleBinding> kHtmlMarkupRules{kHtmlMarkupRuleArray};

}  // namespace codeheur
