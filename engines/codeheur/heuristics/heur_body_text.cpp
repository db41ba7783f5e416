// Body text rules: addresses written in the text parts, a NUL byte in a text
// part, and the four rules that take a parameter (allowed link domains, a URL
// count range, East Asian and Cyrillic shares of the character statistics).
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "common/array.h"
#include "common/as_exceptions.h"
#include "common/bb_ids.h"
#include "common/json_compat.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/body_support.h"
#include "engines/codeheur/heuristics/bodyheur.h"
#include "engines/urlparser/html_url_info.h"

using namespace bodyheur;

namespace {

constexpr size_t kAddressLook = 40;  // bytes looked at from an "@" for its "."
constexpr size_t kDomainCut = 40;    // bytes of a link domain compared with the list

// "@" marks followed by a "." within 40 bytes (the "@" counted), before any space.
int32_t countEmailAddresses(const ascommon::sstring& text) {
  const std::string_view s = cView(text);
  int32_t count = 0;
  size_t at = s.find('@');
  while (at != std::string_view::npos) {
    size_t i = at;
    const size_t stop = at + kAddressLook;
    for (; i < s.size() && i < stop; ++i) {
      if (s[i] == ' ') break;
      if (s[i] == '.') {
        ++count;
        break;
      }
    }
    if (i >= s.size()) break;
    at = s.find('@', i);
  }
  return count;
}

// A domain absent from the list; an empty domain counts as listed.
bool isDomainNotInList(const ascommon::sstring& domain, const std::vector<std::string>& list) {
  std::string text(cView(domain));
  if (text.empty()) return false;
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (text.size() > kDomainCut) text.resize(kDomainCut);
  for (const std::string& entry : list)
    if (entry == text) return false;
  return true;
}

// A member as a 32-bit integer: numbers and booleans converted, strings read
// like atoi, anything else 0. A number outside the 32-bit range sets `bad`
// (the statistics then decide nothing) instead of escaping as an exception.
int32_t getJsonInt(const Json::Value& object, const char* name, bool& bad) {
  try {
    const Json::Value value = jsoncompat::member(object, name);
    if (value.isString()) return std::atoi(jsoncompat::asString(value).c_str());
    if (value.isNumeric() || value.isBool()) return jsoncompat::asInt(value);
  } catch (const std::exception&) {
    bad = true;
  }
  return 0;
}

int32_t memberCount(const Json::Value& object, const char* name) {
  try {
    const Json::Value& value = jsoncompat::member(object, name);
    return value.isObject() ? static_cast<int32_t>(value.size()) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

const Json::Value& memberOrNull(const Json::Value& object, const char* name) {
  static const Json::Value kNull;
  try {
    return jsoncompat::member(object, name);
  } catch (const std::exception&) {
    return kNull;
  }
}

// The character statistics (21234); null when absent or not JSON.
Json::Value charStatistics(CEmlContextInterface* eml) {
  Json::Value root;
  BBInt* box = store(eml);
  const auto* text =
      box ? static_cast<const ascommon::sstring*>(box->Get(nsBBItem::EmlCharStatistics, BB_TYPE_TEXT, 1, nullptr))
          : nullptr;
  if (!text || !text->c_str()) return root;
  try {
    jsoncompat::parse(text->c_str(), text->length(), root, false);
  } catch (const std::exception&) {
    root = Json::Value();
  }
  return root;
}

// (share x 100) / whole in 64 bits, so large counts do not wrap.
bool shareAbove(int64_t share, int64_t whole, int32_t threshold) {
  return (share * 100) / whole > threshold;
}

int32_t thresholdOf(const ascommon::sstring& parameter) {
  const std::string text(cView(parameter));
  return std::atoi(text.c_str());
}

}  // namespace

float CCodeHeurEngine::pfMailBodyEmailAddrCount(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  int32_t count = 0;
  if (!eml->GetParts()) {
    AS_TRACE(AS_TRACE_INFO, "invalid parts\n");
  } else {
    if (const auto* plain = plainParts(eml))
      for (uint64_t i = 0; i < plain->getSize(); ++i)
        if (const auto* body = plainBody(plain->getAt(i))) count += countEmailAddresses(body->m_mbsText);
    if (const auto* html = htmlParts(eml))
      for (uint64_t i = 0; i < html->getSize(); ++i)
        if (const auto* body = htmlBody(html->getAt(i))) count += countEmailAddresses(body->m_mbsRaw);
  }
  codeheur::storeInt(feature, count, HEUR_HERE);
  return static_cast<float>(count);
}

float CCodeHeurEngine::pfMailBodyAssertAllDomainsMatch(void*, void* context, CAFeature* feature,
                                                       const ascommon::sstring& parameter) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const auto answer = [&](int32_t result) {
    codeheur::storeInt(feature, result, HEUR_HERE);
    return static_cast<float>(result);
  };
  std::string copy(cView(parameter));
  if (copy.empty()) return answer(0);
  for (char& c : copy)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::vector<std::string> list;
  for (size_t start = 0; start <= copy.size();) {
    size_t bar = copy.find('|', start);
    if (bar == std::string::npos) bar = copy.size();
    if (bar > start) list.emplace_back(copy, start, bar - start);
    start = bar + 1;
  }
  uint64_t anchors = 0;
  if (auto* html = htmlParts(eml)) {
    for (uint64_t i = 0; i < html->getSize(); ++i) {
      const auto* body = htmlBody(html->getAt(i));
      if (!body || !body->m_pUrlInfo) continue;
      const auto& urls = body->m_pUrlInfo->getAnchorUrls();
      anchors += urls.size();
      for (const urlutils::TUrl* url : urls) {
        if (!url) continue;
        urlutils::TUrl copy(*url);  // the domain is computed on first request: leave the item's record as it is
        if (isDomainNotInList(copy.getDomain(), list)) return answer(0);
      }
    }
  }
  return answer(anchors > 0 ? 1 : 0);
}

float CCodeHeurEngine::pfMailBodyAssertUrlsCount(void*, void* context, CAFeature*,
                                                 const ascommon::sstring& parameter) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const std::string text(cView(parameter));
  if (text.empty()) return 0.0f;
  int minimum = 0, maximum = 0;
  if (std::sscanf(text.c_str(), "%d|%d", &minimum, &maximum) != 2) return 0.0f;
  const BBStringList* urls = eml->GetFacilitator() ? eml->GetFacilitator()->getUrls() : nullptr;
  const auto count = static_cast<int32_t>(urls ? urls->getSize() : 0);
  return minimum <= count && count <= maximum ? 1.0f : 0.0f;
}

namespace {

// (EastAsian + SoutheastAsian) x 100 / (Total - Other) above the threshold.
bool asianShareAbove(const Json::Value& root, int32_t threshold) {
  bool bad = false;
  const int64_t total = getJsonInt(root, "Total", bad);
  if (bad || total == 0 || memberCount(root, "Groups") == 0) return false;
  const Json::Value& groups = memberOrNull(root, "Groups");
  const int64_t rest = total - getJsonInt(groups, "Other", bad);
  if (bad || rest <= 0) return false;
  const int64_t asian = int64_t{getJsonInt(groups, "EastAsian", bad)} + getJsonInt(groups, "SoutheastAsian", bad);
  return !bad && shareAbove(asian, rest, threshold);
}

// Cyrillic x 100 / (Total, less Other when there are groups) above the threshold.
bool cyrillicShareAbove(const Json::Value& root, int32_t threshold) {
  bool bad = false;
  int64_t total = getJsonInt(root, "Total", bad);
  if (bad || total == 0) return false;
  if (memberCount(root, "Groups") > 0) total -= getJsonInt(memberOrNull(root, "Groups"), "Other", bad);
  if (memberCount(root, "Scripts") == 0 || bad || total <= 0) return false;
  const int64_t cyrillic = getJsonInt(memberOrNull(root, "Scripts"), "Cyrillic", bad);
  return !bad && shareAbove(cyrillic, total, threshold);
}

// The frame of both share rules; the result is stored on every path.
float shareRule(void* context, CAFeature* feature, const ascommon::sstring& parameter,
                bool (*above)(const Json::Value&, int32_t), codeheur::SourceSpot at) {
  CEmlContextInterface* eml = codeheur::emlContext(context, at);
  if (!eml) return 0.0f;
  const int32_t result = above(charStatistics(eml), thresholdOf(parameter)) ? 1 : 0;
  codeheur::storeInt(feature, result, at);
  return static_cast<float>(result);
}

}  // namespace

float CCodeHeurEngine::pfMailBodyAsianPercent(void*, void* context, CAFeature* feature,
                                              const ascommon::sstring& parameter) {
  return shareRule(context, feature, parameter, asianShareAbove, HEUR_HERE);
}

float CCodeHeurEngine::pfMailBodyCyrillicPercent(void*, void* context, CAFeature* feature,
                                                 const ascommon::sstring& parameter) {
  return shareRule(context, feature, parameter, cyrillicShareAbove, HEUR_HERE);
}

float CCodeHeurEngine::TextContainsNull(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  if (const auto* plain = plainParts(eml))
    for (uint64_t i = 0; i < plain->getSize(); ++i)
      if (const auto* body = plainBody(plain->getAt(i)))
        if (view(body->m_mbsText).find('\0') != std::string_view::npos) return 1.0f;
  if (const auto* html = htmlParts(eml))
    for (uint64_t i = 0; i < html->getSize(); ++i)
      if (const auto* body = htmlBody(html->getAt(i)))
        if (view(body->m_mbsRaw).find('\0') != std::string_view::npos) return 1.0f;
  return 0.0f;
}

namespace codeheur {

constexpr RuleBinding kBodyTextRuleArray[] = {
    HEUR_BIND(H_MAIL_BODY_EMAIL_ADDR_COUNT, pfMailBodyEmailAddrCount),
    HEUR_BIND_PARAM(H_MAIL_ASSERT_ALL_DOMAINS_MATCH, pfMailBodyAssertAllDomainsMatch),
    HEUR_BIND_PARAM(H_MAIL_ASSERT_URLS_COUNT, pfMailBodyAssertUrlsCount),
    HEUR_BIND_PARAM(H_MAIL_HAS_ASIAN_PERCENT, pfMailBodyAsianPercent),
    HEUR_BIND_PARAM(H_MAIL_HAS_CYRILLIC_PERCENT, pfMailBodyCyrillicPercent),
    HEUR_BIND(H_TEXT_BODY_CONTAINS_NULL, TextContainsNull),
};
const std::span<const RuleBinding> kBodyTextRules{kBodyTextRuleArray};

}  // namespace codeheur
