// Body content rules: e-mail addresses and phone numbers the pattern
// extraction found, a found address equal to the sender's, crypto-currency
// addresses, and HTML that renders to white space only.
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "common/bb_ids.h"
#include "common/json_compat.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/body_support.h"
#include "engines/codeheur/heuristics/bodyheur.h"
#include "engines/htmlparser/header.h"

using namespace bodyheur;

namespace {

// Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return. The test is by
// byte and ignores the locale, so a NUL or the bytes of a no-break space count as content.
bool isWhite(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// A member of the extracted values whose name begins with the prefix.
bool hasMemberStartingWith(const Json::Value& root, std::string_view prefix) {
  if (!root.isObject()) return false;
  // Only the name is tested, so a member with an empty array still counts. substr stops at the end
  // of a shorter name, which then compares unequal.
  for (auto it = root.begin(); it != root.end(); ++it)
    if (std::string_view(it.name()).substr(0, prefix.size()) == prefix) return true;
  return false;
}

}  // namespace

float CCodeHeurEngine::CTHasEmailBody(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return hasMemberStartingWith(eml->GetExtractedValues(), "email") ? 1.0f : 0.0f;
}

float CCodeHeurEngine::CTPhoneBody(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return hasMemberStartingWith(eml->GetExtractedValues(), "phone") ? 1.0f : 0.0f;
}

float CCodeHeurEngine::CTEmailBodyEqFrom(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  // The facilitator is required here although the comparison below does not use it; without one
  // the answer is 0.
  if (!eml || !eml->GetHeadersMap() || !eml->GetFacilitator()) return 0.0f;
  nsEmlComponents::CHeader* const* stored = codeheur::lookupName(*eml->GetHeadersMap(), codeheur::headerKey<"FROM">());
  // The stored pointer may be null, and the cast gives null for a header that is not an address
  // header; both end in 0.
  const auto* from = stored && *stored ? dynamic_cast<const nsEmlComponents::CHeaderAddress*>(*stored) : nullptr;
  if (!from || from->getAddresses().getSize() == 0) return 0.0f;
  const Json::Value& root = eml->GetExtractedValues();
  if (!root.isObject()) return 0.0f;
  const auto& addresses = from->getAddresses();
  for (auto it = root.begin(); it != root.end(); ++it) {
    // Stricter than hasMemberStartingWith: the member must also be an array, so CTHasEmailBody can
    // fire on a member that is skipped here.
    if (std::string_view(it.name()).substr(0, 5) != "email" || !it->isArray()) continue;
    for (const Json::Value& element : *it) {
      if (!element.isString()) continue;
      const std::string text = element.asString();
      // Compares the found text with each From address byte for byte, with no case folding at this
      // point, and the first equal pair decides.
      for (uint64_t i = 0; i < addresses.getSize(); ++i)
        if (view(addresses.getAt(i).m_strAddress) == text) return 1.0f;
    }
  }
  return 0.0f;
}

float CCodeHeurEngine::CTEmailHasCryptocurrency(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return intProperty(eml, nsBBItem::EmlCryptoCount, 0) > 0 ? 1.0f : 0.0f;
}

float CCodeHeurEngine::pfHtmlDecodedEmpty(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const auto* html = htmlParts(eml);
  if (!html) return 0.0f;
  for (uint64_t i = 0; i < html->getSize(); ++i) {
    const auto* body = htmlBody(html->getAt(i));
    if (!body) continue;
    // Starts as true, so a body with empty text counts as white only. A part without an HTML body
    // was skipped above and does not count.
    bool onlyWhite = true;
    for (char c : cView(body->m_mbslwrText))
      if (!isWhite(c)) {
        onlyWhite = false;
        break;
      }
    // One blank part is enough, even when another HTML part of the message has visible text.
    if (onlyWhite) return 1.0f;
  }
  return 0.0f;
}

namespace codeheur {

// The id H_SUMM_TPH_A does not show that it belongs to the e-mail address rule; this table is
// where the link is made.
constexpr RuleBinding kBodyContentRuleArray[] = {
    HEUR_BIND(H_SUMM_TPH_A, CTHasEmailBody),
    HEUR_BIND(H_PHONE_IN_BODY, CTPhoneBody),
    HEUR_BIND(H_EMAIL_BODY_EQ_FROM, CTEmailBodyEqFrom),
    HEUR_BIND(H_HAS_CRYPTOCURRENCY, CTEmailHasCryptocurrency),
    HEUR_BIND(H_TH_DECODED_EMPTY, pfHtmlDecodedEmpty),
};
const std::span<const RuleBinding> kBodyContentRules{kBodyContentRuleArray};

}  // namespace codeheur
