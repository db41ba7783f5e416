// Part shape, URL length and image URL rules: plain text without HTML and the
// reverse, a plain part without words, a part whose only content is one link,
// URLs longer than 130 characters and the number of image URLs.
#include <span>
#include <string_view>

#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/body_support.h"
#include "engines/codeheur/heuristics/bodyheur.h"
#include "engines/urlparser/html_url_info.h"

using namespace bodyheur;

namespace {

// The limit is exclusive: a URL of 130 characters does not count as long, one of 131 does.
constexpr uint64_t kLongUrl = 130;

uint64_t partCount(const nsBreakerStructs::CPartsArray* parts) { return parts ? parts->getSize() : 0; }

// "B", line ends, one of the link letters (none when `links` is empty), line ends, "E".
bool summaryIsOnly(std::string_view s, std::string_view links) {
  // The final 'E' required here also stops the 'N' loops below before they run off the text.
  if (s.empty() || s.front() != 'B' || s.back() != 'E') return false;
  size_t i = 1;
  while (i < s.size() && s[i] == 'N') ++i;
  if (!links.empty()) {
    if (i >= s.size() || links.find(s[i]) == std::string_view::npos) return false;
    // Exactly one link letter is stepped over. "BNUNE" goes from the 'U' at index 2 past the
    // second 'N' to the 'E' at 4 and matches; in "BUUE" the second 'U' stands where 'E' is needed,
    // so it fails.
    ++i;
    while (i < s.size() && s[i] == 'N') ++i;
    return i < s.size() && s[i] == 'E';
  }
  // Without link letters the closing 'E' must follow the line ends directly: "BNNE" stops at index
  // 3 of 4 characters and matches, while another letter in between stops the loop early.
  return i == s.size() - 1;
}

// Characters from the scheme to the end of the URL text.
uint64_t urlLength(const urlutils::TUrl& url) {
  const uint64_t total = url.urlText.length();
  // The values are unsigned, so a schemeStart at or beyond the end gives 0 instead of wrapping
  // round to a huge length that would count as long. A text of 140 characters with schemeStart 10
  // has length 130.
  return total > url.schemeStart ? total - url.schemeStart : 0;
}

bool anyLong(const HTMLPartUrlInfo::UrlList& urls) {
  for (const urlutils::TUrl* url : urls)
    if (url && urlLength(*url) > kLongUrl) return true;
  return false;
}

uint64_t imageUrlCount(CEmlContextInterface* eml) {
  // Adds up the list sizes over the HTML parts, so a URL listed twice counts twice.
  uint64_t count = 0;
  if (const auto* html = htmlParts(eml))
    for (uint64_t i = 0; i < html->getSize(); ++i)
      if (const auto* body = htmlBody(html->getAt(i)); body && body->m_pUrlInfo)
        count += body->m_pUrlInfo->getImageUrls().size();
  return count;
}

}  // namespace

float CCodeHeurEngine::PlainNoHtml(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml || !eml->GetParts()) return 0.0f;
  // partCount gives 0 for a null list, so a missing HTML list counts like an empty one. A message
  // with neither kind of part fires neither this rule nor HtmlNoPlain.
  return partCount(plainParts(eml)) > 0 && partCount(htmlParts(eml)) == 0 ? 1.0f : 0.0f;
}

float CCodeHeurEngine::HtmlNoPlain(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml || !eml->GetParts()) return 0.0f;
  return partCount(htmlParts(eml)) > 0 && partCount(plainParts(eml)) == 0 ? 1.0f : 0.0f;
}

namespace {

// One matching part is enough, whatever the other plain parts contain.
float plainSummaryIs(CEmlContextInterface* eml, std::string_view links) {
  if (const auto* plain = plainParts(eml))
    for (uint64_t i = 0; i < plain->getSize(); ++i)
      if (const auto* body = plainBody(plain->getAt(i)); body && summaryIsOnly(view(body->m_mbsSummary), links))
        return 1.0f;
  return 0.0f;
}

}  // namespace

float CCodeHeurEngine::BlankPlain(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  // The empty letter set selects the branch that allows only line ends between 'B' and 'E'.
  return eml ? plainSummaryIs(eml, "") : 0.0f;
}

float CCodeHeurEngine::TextPlainOneUrl(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  return eml ? plainSummaryIs(eml, "UH") : 0.0f;
}

float CCodeHeurEngine::TextHtmlOneUrl(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  if (const auto* html = htmlParts(eml))
    for (uint64_t i = 0; i < html->getSize(); ++i)
      if (const auto* body = htmlBody(html->getAt(i)); body && summaryIsOnly(view(body->m_mbsSummary), "UHIJ"))
        return 1.0f;
  return 0.0f;
}

float CCodeHeurEngine::pfUrlLong_130(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  // Plain bodies keep their URLs as objects, HTML bodies in lists of pointers, hence the two
  // loops. Image URLs are left out here and tested by pfUrlImgLong_130.
  if (const auto* plain = plainParts(eml))
    for (uint64_t i = 0; i < plain->getSize(); ++i)
      if (const auto* body = plainBody(plain->getAt(i)))
        for (const urlutils::TUrl& url : body->m_vecUrls)
          if (urlLength(url) > kLongUrl) return 1.0f;
  if (const auto* html = htmlParts(eml))
    for (uint64_t i = 0; i < html->getSize(); ++i)
      if (const auto* body = htmlBody(html->getAt(i)); body && body->m_pUrlInfo)
        if (anyLong(body->m_pUrlInfo->getAnchorUrls()) || anyLong(body->m_pUrlInfo->getTextUrls())) return 1.0f;
  return 0.0f;
}

float CCodeHeurEngine::pfUrlImgLong_130(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  if (const auto* html = htmlParts(eml))
    for (uint64_t i = 0; i < html->getSize(); ++i)
      if (const auto* body = htmlBody(html->getAt(i)); body && body->m_pUrlInfo)
        if (anyLong(body->m_pUrlInfo->getImageUrls())) return 1.0f;
  return 0.0f;
}

// The test argument is an expression over the local variable count, so that name must stay the
// same in the macro and in its uses.
#define ORVEL_IMAGE_URL_COUNT(function, test)                              \
  float CCodeHeurEngine::function(void*, void* context, CAFeature*) {      \
    CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);  \
    if (!eml) return 0.0f;                                                 \
    const uint64_t count = imageUrlCount(eml);                             \
    return (test) ? 1.0f : 0.0f;                                           \
  }
// Four exact counts and an open top range exclude one another, so at most one fires for a message:
// 3 image URLs set only pfImgUrlCount_3, 7 only pfImgUrlCount_min5, and 0 none.
ORVEL_IMAGE_URL_COUNT(pfImgUrlCount_1, count == 1)
ORVEL_IMAGE_URL_COUNT(pfImgUrlCount_2, count == 2)
ORVEL_IMAGE_URL_COUNT(pfImgUrlCount_3, count == 3)
ORVEL_IMAGE_URL_COUNT(pfImgUrlCount_4, count == 4)
ORVEL_IMAGE_URL_COUNT(pfImgUrlCount_min5, count >= 5)
#undef ORVEL_IMAGE_URL_COUNT

namespace codeheur {

constexpr RuleBinding kPartShapeRuleArray[] = {
    HEUR_BIND(H_PLAIN_WITHOUT_TH, PlainNoHtml),
    HEUR_BIND(H_HTML_WITHOUT_TP, HtmlNoPlain),
    HEUR_BIND(H_SUMM_TP_BNE, BlankPlain),
    HEUR_BIND(H_SUMM_TP_BUNE, TextPlainOneUrl),
    HEUR_BIND(H_SUMM_TH_BUNE, TextHtmlOneUrl),
    HEUR_BIND(H_URL_LONGER_THAN_130, pfUrlLong_130),
    HEUR_BIND(H_URL_IMG_LONGER_THAN_130, pfUrlImgLong_130),
    HEUR_BIND(H_IMG_URL_COUNT_1, pfImgUrlCount_1),
    HEUR_BIND(H_IMG_URL_COUNT_2, pfImgUrlCount_2),
    HEUR_BIND(H_IMG_URL_COUNT_3, pfImgUrlCount_3),
    HEUR_BIND(H_IMG_URL_COUNT_4, pfImgUrlCount_4),
    HEUR_BIND(H_IMG_URL_COUNT_MIN_5, pfImgUrlCount_min5),
};
// The span only points at the array, which lives as long as the program; its size is deduced, so a
// new binding needs just a line above.
const std::span<const RuleBinding> kPartShapeRules{kPartShapeRuleArray};

}  // namespace codeheur
