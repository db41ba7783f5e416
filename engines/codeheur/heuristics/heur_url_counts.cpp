// URL count, protocol and length rules over what the cloud breaker stored:
// URL occurrence and distinct counts in exact bands, image URLs, the web
// scheme of one or all URLs, page-name endings and short URLs.
#include <span>
#include <string_view>

#include "common/bb_ids.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/body_support.h"
#include "engines/codeheur/heuristics/bodyheur.h"

using namespace bodyheur;

namespace {

// Five bytes are "http" plus one more, so a URL that passes this minimum can have u[4] read to
// tell http from https.
constexpr size_t kShortestUrl = 5;

// The fallback of -1 fits none of the bands, neither 1, 2 or 3 nor 4 and up, so a message without
// the count fires no distinct-URL rule.
int32_t distinctUrls(CEmlContextInterface* eml) { return intProperty(eml, nsBBItem::EmlUrlDistinct, -1); }

// Occurrences that are not embedded in the URL before them.
int32_t urlCount(CEmlContextInterface* eml) {
  // Seven occurrences with two embedded give 5. When both properties are absent the fallbacks
  // cancel, -1 minus -1 being 0, and no count rule fires.
  const int32_t occurrences = intProperty(eml, nsBBItem::EmlUrlOccurrences, -1);
  const int32_t embedded = intProperty(eml, nsBBItem::EmlUrlEmbedded, -1);
  // Subtracting as unsigned makes extreme values wrap, where signed overflow would be undefined.
  return static_cast<int32_t>(static_cast<uint32_t>(occurrences) - static_cast<uint32_t>(embedded));
}

// Folds a missing facilitator, a missing list and an empty list into null. Callers answer 0 for
// null, so the rules about all URLs do not come out true for a message that has none.
const BBStringList* urls(CEmlContextInterface* eml) {
  const BBStringList* list = eml->GetFacilitator() ? eml->GetFacilitator()->getUrls() : nullptr;
  return list && list->getSize() > 0 ? list : nullptr;
}

// substr shortens itself to the text, so a URL under 4 bytes simply fails. The comparison is
// case-sensitive.
bool isWeb(std::string_view u) { return u.substr(0, 4) == "http"; }
// Any fifth byte other than 's' counts, not only a colon. The size test must come before u[4],
// since isWeb accepts a bare "http".
bool isHttp(std::string_view u) { return isWeb(u) && u.size() > 4 && u[4] != 's'; }
bool isHttps(std::string_view u) { return isWeb(u) && u.size() > 4 && u[4] == 's'; }
// Without the size test first, the subtraction would wrap for a URL shorter than the tail and
// substr would throw.
bool endsIn(std::string_view u, std::string_view tail) { return u.size() >= tail.size() && u.substr(u.size() - tail.size()) == tail; }
// Dropping one final 'x' lets a single test cover both endings: "page.aspx" becomes "page.asp",
// and "page.asp" passes as it is. No dot is required before "asp". The view is passed by value, so
// the stored URL is unchanged.
bool endsInScript(std::string_view u) {
  if (!u.empty() && u.back() == 'x') u.remove_suffix(1);
  return endsIn(u, "asp");
}

// The first URL of the scheme, stopping at a URL shorter than 5 bytes.
float anyScheme(CEmlContextInterface* eml, bool secure) {
  const BBStringList* list = urls(eml);
  if (!list) return 0.0f;
  for (uint64_t i = 0; i < list->getSize(); ++i) {
    const std::string_view u = view(list->getAt(i));
    if (u.size() < kShortestUrl) return 0.0f;
    if (isWeb(u) && (u[4] == 's') == secure) return 1.0f;
  }
  return 0.0f;
}

template <class Test>
float allUrls(CEmlContextInterface* eml, Test test) {
  const BBStringList* list = urls(eml);
  if (!list) return 0.0f;
  for (uint64_t i = 0; i < list->getSize(); ++i) {
    const std::string_view u = view(list->getAt(i));
    if (u.size() < kShortestUrl || !test(u)) return 0.0f;
  }
  return 1.0f;
}

// The limit itself is included: a URL of exactly 20 bytes satisfies limit 20. The limits nest, so
// one of 25 bytes answers 1 for 30, 40 and 50 as well.
float someShort(CEmlContextInterface* eml, size_t limit) {
  const BBStringList* list = urls(eml);
  if (!list) return 0.0f;
  for (uint64_t i = 0; i < list->getSize(); ++i)
    if (list->getAt(i).length() <= limit) return 1.0f;
  return 0.0f;
}

// Looks for a counterexample: with limit 20, one URL of 21 bytes gives 0 however short the others
// are. No minimum length applies, unlike in allUrls.
float allShort(CEmlContextInterface* eml, size_t limit) {
  const BBStringList* list = urls(eml);
  if (!list) return 0.0f;
  for (uint64_t i = 0; i < list->getSize(); ++i)
    if (list->getAt(i).length() > limit) return 0.0f;
  return 1.0f;
}

}  // namespace

// Defines one engine method per use. The expression is pasted in after the null check and may use
// eml freely. Its commas have to sit inside parentheses, as those of the lambdas below do, or the
// preprocessor would split it into extra arguments.
#define ORVEL_URL_RULE(function, expression)                               \
  float CCodeHeurEngine::function(void*, void* context, CAFeature*) {      \
    CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);  \
    if (!eml) return 0.0f;                                                 \
    return expression;                                                     \
  }
// The distinct bands (1, 2, 3, 4 and up) and the occurrence bands (1 to 4, 5 and up) do not
// overlap, so at most one rule of each group fires. Three copies of one link can thus give 1
// distinct and 3 occurrences. URLImgSrcHTTP asks only for a positive image URL count and does not
// look at the scheme.
ORVEL_URL_RULE(URLCountUnique1, distinctUrls(eml) == 1 ? 1.0f : 0.0f)
ORVEL_URL_RULE(URLCountUnique2, distinctUrls(eml) == 2 ? 1.0f : 0.0f)
ORVEL_URL_RULE(URLCountUnique3, distinctUrls(eml) == 3 ? 1.0f : 0.0f)
ORVEL_URL_RULE(URLCountUniqueMin4, distinctUrls(eml) >= 4 ? 1.0f : 0.0f)
ORVEL_URL_RULE(URLCount1, urlCount(eml) == 1 ? 1.0f : 0.0f)
ORVEL_URL_RULE(URLCount2, urlCount(eml) == 2 ? 1.0f : 0.0f)
ORVEL_URL_RULE(URLCount3, urlCount(eml) == 3 ? 1.0f : 0.0f)
ORVEL_URL_RULE(URLCount4, urlCount(eml) == 4 ? 1.0f : 0.0f)
ORVEL_URL_RULE(URLCountMin5, urlCount(eml) >= 5 ? 1.0f : 0.0f)
ORVEL_URL_RULE(URLImgSrcHTTP, intProperty(eml, nsBBItem::EmlImageUrlOccurrences, -1) > 0 ? 1.0f : 0.0f)
ORVEL_URL_RULE(pUrlHasHttp, anyScheme(eml, false))
ORVEL_URL_RULE(pUrlHasHttps, anyScheme(eml, true))
ORVEL_URL_RULE(pUrlAllHttp, allUrls(eml, isHttp))
ORVEL_URL_RULE(pUrlAllHttps, allUrls(eml, isHttps))
ORVEL_URL_RULE(pfUrlAllEndIn_Html, allUrls(eml, [](std::string_view u) { return endsIn(u, "html"); }))
ORVEL_URL_RULE(pfUrlAllEndIn_Php, allUrls(eml, [](std::string_view u) { return endsIn(u, "php"); }))
ORVEL_URL_RULE(pfUrlAllEndIn_HtmlPhp,
               allUrls(eml, [](std::string_view u) { return endsIn(u, "php") || endsIn(u, "html"); }))
ORVEL_URL_RULE(pfUrlAllEndIn_Script, allUrls(eml, endsInScript))
ORVEL_URL_RULE(pfUrlShorterThan_20, someShort(eml, 20))
ORVEL_URL_RULE(pfUrlShorterThan_30, someShort(eml, 30))
ORVEL_URL_RULE(pfUrlShorterThan_40, someShort(eml, 40))
ORVEL_URL_RULE(pfUrlShorterThan_50, someShort(eml, 50))
ORVEL_URL_RULE(pfUrlAllShorterThan_20, allShort(eml, 20))
ORVEL_URL_RULE(pfUrlAllShorterThan_30, allShort(eml, 30))
ORVEL_URL_RULE(pfUrlAllShorterThan_40, allShort(eml, 40))
ORVEL_URL_RULE(pfUrlAllShorterThan_50, allShort(eml, 50))
#undef ORVEL_URL_RULE

namespace codeheur {

// Pairs the ids with the methods generated above; a new rule needs both a macro line and an entry
// here.
constexpr RuleBinding kUrlCountRuleArray[] = {
    HEUR_BIND(H_URL_COUNT_UNIQUE_1, URLCountUnique1),
    HEUR_BIND(H_URL_COUNT_UNIQUE_2, URLCountUnique2),
    HEUR_BIND(H_URL_COUNT_UNIQUE_3, URLCountUnique3),
    HEUR_BIND(H_URL_COUNT_UNIQUE_MIN_4, URLCountUniqueMin4),
    HEUR_BIND(H_URL_COUNT_1, URLCount1),
    HEUR_BIND(H_URL_COUNT_2, URLCount2),
    HEUR_BIND(H_URL_COUNT_3, URLCount3),
    HEUR_BIND(H_URL_COUNT_4, URLCount4),
    HEUR_BIND(H_URL_COUNT_MIN_5, URLCountMin5),
    HEUR_BIND(H_URL_IMG_SRC_HTTP, URLImgSrcHTTP),
    HEUR_BIND(H_URL_PROTOCOL_HTTP, pUrlHasHttp),
    HEUR_BIND(H_URL_PROTOCOL_HTTPS, pUrlHasHttps),
    HEUR_BIND(H_URL_PROTOCOL_ALL_HTTP, pUrlAllHttp),
    HEUR_BIND(H_URL_PROTOCOL_ALL_HTTPS, pUrlAllHttps),
    HEUR_BIND(H_ALL_URLS_END_IN_HTML, pfUrlAllEndIn_Html),
    HEUR_BIND(H_ALL_URLS_END_IN_PHP, pfUrlAllEndIn_Php),
    HEUR_BIND(H_ALL_URLS_END_IN_HTML_PHP, pfUrlAllEndIn_HtmlPhp),
    HEUR_BIND(H_ALL_URLS_END_IN_SCRIPT, pfUrlAllEndIn_Script),
    HEUR_BIND(H_URL_SHORTER_THAN_20, pfUrlShorterThan_20),
    HEUR_BIND(H_URL_SHORTER_THAN_30, pfUrlShorterThan_30),
    HEUR_BIND(H_URL_SHORTER_THAN_40, pfUrlShorterThan_40),
    HEUR_BIND(H_URL_SHORTER_THAN_50, pfUrlShorterThan_50),
    HEUR_BIND(H_ALL_URLS_SHORTER_THAN_20, pfUrlAllShorterThan_20),
    HEUR_BIND(H_ALL_URLS_SHORTER_THAN_30, pfUrlAllShorterThan_30),
    HEUR_BIND(H_ALL_URLS_SHORTER_THAN_40, pfUrlAllShorterThan_40),
    HEUR_BIND(H_ALL_URLS_SHORTER_THAN_50, pfUrlAllShorterThan_50),
};
// A view of the array, which has static storage, so the span stays valid for as long as the rules
// are in use.
const std::span<const RuleBinding> kUrlCountRules{kUrlCountRuleArray};

}  // namespace codeheur
