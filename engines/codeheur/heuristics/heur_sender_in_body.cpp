// Rules that ask whether the body names the message's own correspondents:
// a From or To address anywhere in the texts and anchors, and the sender's
// registered domain in the texts or as an anchor's domain.
#include <string_view>

#include "common/as_services.h"
#include "common/string_utils.h"
#include "common/trace_text.h"
#include "engines/assl/sendcontextif.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/commonheur.h"
#include "engines/codeheur/heuristics/message_access.h"
#include "engines/codeheur/heuristics/sender_in_body.h"
#include "engines/urlparser/html_url_info.h"
#include "engines/urlparser/url_components.h"

using namespace nsEmlComponents;

namespace codeheur {
namespace {

// Works in place on the string's own buffer, so a string whose data() is null is left as it is.
void lowerAscii(ascommon::sstring& s) {
  if (s.data()) ascommon::asciiToLower(s.data());
}

// Drops a leading apostrophe (a quote left on the address).
void dropLeadingQuote(ascommon::sstring& s) {
  if (!s.empty() && s.c_str()[0] == '\'') s = ascommon::sstring(s.c_str() + 1, s.length() - 1);
}

// Answers only whether the needle occurs; the position left in at is dropped. Unlike find_nocase,
// nothing here folds case, which is why inHtmlPart lowers the anchor URL before calling it.
bool contains(const ascommon::sstring& haystack, const ascommon::sstring& needle) {
  size_t at = 0;
  return haystack.find(needle.c_str(), at);
}

// The registered domain of the text as the URL parser reads it.
int32_t registeredDomain(const ascommon::sstring& text, ascommon::sstring& domain) {
  CUrlComponents components;
  const int32_t result = components.parse(text.c_str(), text.length());
  // The text is the message's: traced capped, and only at the most verbose level.
  const char* shown = text.c_str() ? text.c_str() : "";
  // The length handed on is that of the text up to its first NUL, which also suits the "%.*s" in
  // both traces.
  const int shownLength = ascommon::tracedLength(std::string_view(shown).size());
  // A parse failure goes back to the caller as the parser's own code, with domain untouched.
  if (result != 0) {
    AS_TRACE(AS_TRACE_INFO, "urlBreaker.BreakURL( '%.*s', %d ) return iRet=%d\n", shownLength, shown,
             static_cast<int>(text.length()), result);
    return result;
  }
  size_t length = 0;
  // A text that parses but has no domain is no failure: the result is 0 and domain keeps whatever
  // it held. Callers therefore have to check the domain as well as the return code.
  const char* found = components.getDomainLower(&length);
  if (!found) {
    AS_TRACE(AS_TRACE_INFO, "urlBreaker.getDomainLower return NULL domain  (URL='%.*s')\n", shownLength, shown);
    return 0;
  }
  domain = ascommon::sstring(found, length);
  return 0;
}

// Tries the part's text first, then its anchors. The modes differ only for anchors: domain mode
// wants the anchor's domain to equal the word, address mode takes the word anywhere in the decoded
// URL. So in domain mode a link that merely carries "example.com" in its query does not match,
// while the same words in the visible text do.
bool inHtmlPart(const CPartBodyTextHtml& html, const ascommon::sstring& word, bool domainMode) {
  size_t at = 0;
  if (word.c_str() && html.m_mbsText.find_nocase(word.c_str(), at)) return true;
  if (!html.m_pUrlInfo) return false;
  for (urlutils::TUrl* anchor : html.m_pUrlInfo->getAnchorUrls()) {
    if (!anchor) continue;
    ascommon::sstring text = anchor->getDecodedUrl();
    lowerAscii(text);
    // This skip holds in domain mode too: an anchor without a decoded URL is passed over before
    // its domain is asked for.
    if (text.empty()) continue;
    if (domainMode ? anchor->getDomain() == word : contains(text, word)) return true;
  }
  return false;
}

// The addresses of one address header, in order.
const CHeaderAddress::AddressList* addressesOf(const HeaderMap* headers, const HeaderKey& name) {
  // The cast gives null both for an absent header and for one that is not an address header, so
  // callers need one check. The list belongs to the header and must not outlive it.
  const auto* header = dynamic_cast<const CHeaderAddress*>(findHeader(headers, name));
  return header ? &header->getAddresses() : nullptr;
}

}  // namespace

// Answers 1 as soon as one word is found in one part, else 0; a missing context or part container
// also gives 0. Each word is tried in the HTML parts before the plain ones, and domainMode matters
// only for HTML anchors.
int32_t findInBody(const StringList& list, CEmlContextInterface* context, bool domainMode) {
  if (!context || !context->GetParts()) return 0;
  nsBreakerStructs::CPartsContainer* parts = context->GetParts();
  // Bounds the work for messages with very many addresses: words past the limit are not looked at,
  // so the order in which callers fill the list matters.
  const size_t searched = list.size() < kMaxSearchedStrings ? list.size() : kMaxSearchedStrings;
  for (size_t i = 0; i < searched; ++i) {
    const ascommon::sstring& word = list[i];
    bool found = false;
    forEachPart(parts->getTextHtmlParts(), [&](const CPart& part) {
      const CPartBodyTextHtml* html = htmlBody(part);
      // The callback returns nothing and so cannot end the walk; testing found first at least
      // spares the later parts a search.
      found = found || (html && inHtmlPart(*html, word, domainMode));
    });
    if (found) return 1;
    forEachPart(parts->getTextPlainParts(), [&](const CPart& part) {
      const CPartBodyTextPlain* plain = plainBody(part);
      found = found || (plain && contains(plain->m_mbslwrText, word));
    });
    if (found) return 1;
  }
  return 0;
}

// Changes text as well as domain: a leading quote is removed from the caller's string before
// parsing.
int32_t getUrlDomain(ascommon::sstring& text, ascommon::sstring& domain) {
  dropLeadingQuote(text);
  return registeredDomain(text, domain);
}

float mailFromDomainNotInBody(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  StringList domains;
  if (const auto* from = addressesOf(eml->GetHeadersMap(), codeheur::headerKey<"FROM">())) {
    for (const CHeaderAddress::FullAddress& address : *from) {
      ascommon::sstring text = address.m_strAddress;
      // Without an '@' the entry is no usable address, and parsing it could take a bare display
      // word for a host.
      if (text.empty() || bytesOf(text).find('@') == std::string_view::npos) continue;
      lowerAscii(text);
      dropLeadingQuote(text);
      ascommon::sstring domain;
      // Parse failures and addresses without a domain are traced and skipped.
      if (registeredDomain(text, domain) != 0 || domain.isNull()) continue;
      domains.push_back(domain);
    }
  }
  // The empty case has to be split off: findInBody answers 0 for an empty list, and 1 - 0 would
  // report a missing domain for a message with no usable sender. With domains present, one hit
  // among several is enough for 0.
  const int32_t result = domains.empty() ? 0 : 1 - findInBody(domains, eml, true);
  storeInt(feature, result, HEUR_HERE);
  return static_cast<float>(result);
}

namespace {

// The send variant's answer; every step that gives up leaves it at 1.
int32_t sendDomainMissing(const SENDContextInterface& send) {
  const nsSendComponents::SendHeaders* headers = send.GetSendHeaders();
  const nsSendComponents::PartBodyTextHtmlSend* html = send.GetSendHtmlPart();
  const nsSendComponents::SendHeaderEntry* sender = headers ? headers->getFrom() : nullptr;
  // Only the HTML part is searched here; a send context without one, or without a sender, counts
  // as domain missing.
  if (!html || !sender) return 1;
  ascommon::sstring text = sender->getText();
  if (text.empty() || bytesOf(text).find('@') == std::string_view::npos) return 1;
  lowerAscii(text);
  if (text.c_str()[0] == '<') text = ascommon::sstring(text.c_str() + 1, text.length() - 1);
  ascommon::sstring domain;
  if (getUrlDomain(text, domain) != 0 || domain.empty()) return 1;
  // find_char leaves the position of the '>' in close, which then serves as the new length:
  // "example.com>" gives 11 and is cut to "example.com". A '>' at position 0 leaves nothing, hence
  // the second empty check.
  if (size_t close = 0; domain.find_char('>', close)) domain = ascommon::sstring(domain.c_str(), close);
  if (domain.empty()) return 1;
  size_t at = 0;
  if (html->m_mbsText.find_nocase(domain.c_str(), at)) return 0;
  if (!html->m_pUrlInfo) return 1;
  // Kept across the loop. An anchor that parses without a domain leaves the previous value here,
  // which is harmless because that value has already failed the comparison.
  ascommon::sstring anchorDomain;
  for (urlutils::TUrl* anchor : html->m_pUrlInfo->getAnchorUrls()) {
    if (!anchor) continue;
    ascommon::sstring url = anchor->getDecodedUrl();
    lowerAscii(url);
    if (url.empty()) continue;
    if (getUrlDomain(url, anchorDomain) == 0 && anchorDomain.compare(domain, true) == 0) return 0;
  }
  return 1;
}

}  // namespace

float sendFromDomainNotInBody(void*, void* context, CAFeature* feature) {
  // A null handle throws, whereas a handle that yields no send interface just gives 0 and stores
  // nothing in the feature.
  if (!context) throwAt(HEUR_HERE, AS_TRACE_WARNING, "invalid context handle");
  const SENDContextInterface* send = SENDContextInterface::FromHandle(context);
  if (!send) return 0.0f;
  const int32_t result = sendDomainMissing(*send);
  storeInt(feature, result, HEUR_HERE);
  return static_cast<float>(result);
}

}  // namespace codeheur

float CCodeHeurEngine::pfMailFromToAddrInBody(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  // From addresses go in before To addresses, so they are the last to be lost when findInBody cuts
  // a long list.
  codeheur::StringList addresses;
  for (const codeheur::HeaderKey* name : {&codeheur::headerKey<"FROM">(), &codeheur::headerKey<"TO">()})
    if (const auto* list = codeheur::addressesOf(eml->GetHeadersMap(), *name))
      for (const CHeaderAddress::FullAddress& address : *list) addresses.push_back(address.m_strAddress);
  const int32_t result = codeheur::findInBody(addresses, eml, false);
  codeheur::storeInt(feature, result, HEUR_HERE);
  return static_cast<float>(result);
}

// The rule accepts e-mail and send contexts; every other kind is refused loudly.
float CCodeHeurEngine::pfMailFromDomainNotInBody(void* engines, void* context, CAFeature* feature) {
  if (!context) codeheur::throwAt(HEUR_HERE, AS_TRACE_ERROR, "Invalid cInterface = NULL");
  // The handle is untyped and the cast checks nothing, so it must have been made from a
  // ContextInterface pointer. The null test has to come before this call.
  switch (static_cast<ContextInterface*>(context)->GetType()) {
    case CONTEXT_TYPE_EML: return codeheur::mailFromDomainNotInBody(engines, context, feature);
    case CONTEXT_TYPE_SEND: return codeheur::sendFromDomainNotInBody(engines, context, feature);
    // No return follows the switch; this branch relies on throwAt leaving by exception.
    default: codeheur::throwAt(HEUR_HERE, AS_TRACE_ERROR, "Invalid Context Interface type");
  }
}

namespace codeheur {
namespace {
// Ties each heuristic id to its engine method; a new rule in this group needs an entry here.
constexpr RuleBinding kRules[] = {
    HEUR_BIND(H_MAIL_FROM_ADDR_IN_BODY, pfMailFromToAddrInBody),
    HEUR_BIND(H_MAIL_FROMDOMAIN_NOT_IN_BODY, pfMailFromDomainNotInBody),
};
}  // namespace
// The span only refers to kRules, whose static storage keeps it valid.
const std::span<const RuleBinding> kSenderInBodyRules = kRules;
}  // namespace codeheur
