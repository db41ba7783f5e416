// Link, address and HTML attachment heuristics: link texts that show another
// domain than their target, recipient lists of dictionary-built addresses,
// bodies whose URLs all lie in one domain, and HTML attachments that refresh
// to a URL or carry redirecting script. Linear in the links, addresses, URLs
// and elements they read.
#include <cstdint>
#include <new>

#include "common/as_services.h"
#include "common/map.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/heur_access.h"
#include "engines/urlparser/html_url_info.h"
#include "engines/urlparser/url_components.h"

using nsEmlComponents::CHeader;
using nsEmlComponents::CHeaderAddress;
using nsEmlComponents::CPart;
using nsEmlComponents::CPartBodyTextHtml;
using nsEmlComponents::PART_TYPE_HTML;

namespace {

// Each rule walks one kind of data from the message context (anchors, recipient headers, the
// collected URL list or HTML attachments) and gives 1.0 on a hit, otherwise 0.0, storing nothing
// in the feature. Missing parts, headers or lists give 0.0, and single entries that cannot be read
// are passed over instead of ending the rule. linkMisleads judges one anchor for the link rule,
// which catches what it throws. The markers here are lower case because the link text is lowered
// before they are searched.
constexpr const char* kUrlMarkers[] = {"https://", "http://", "www.", "ftp:"};
// One of these in a script is enough for a hit, so a script that merely contains "function"
// counts.
constexpr const char* kScriptPatterns[] = {"window.location", "document.write(unescape(", "eval(unescape(", "function"};
constexpr size_t kPrefixBytes = 4;
// With four-byte prefixes, recipients starting "anna1", "anna2" and "annab" all fall under "anna"
// and reach the threshold of 3.
constexpr uint64_t kDictionaryThreshold = 3;

// Whether one link's text shows a URL that does not hold its target's domain.
bool linkMisleads(HTMLPartUrlInfo& info, urlutils::TUrl* url) {
  const urlutils::HTMLUrlInfo* source = info.getUrlInfoOf(url);
  if (!source || source->kind() != urlutils::kUrlInfoAnchor) return false;
  const auto* anchor = dynamic_cast<const urlutils::HTMLAnchorUrlInfo*>(source);
  if (!anchor) return false;
  ascommon::sstring text;
  // The pieces are joined before the search, so a domain split by markup inside the link is still
  // found whole. A failed append throws, and the caller then skips this link.
  for (const ascommon::sstring& piece : anchor->getTexts())
    if (text.append(piece) != 0) throw std::bad_alloc();
  text.UTF8_tolower(false);
  bool marked = false;
  for (const char* marker : kUrlMarkers) marked = marked || codeheur::holds(text, marker);
  // Plain wording such as "click here" shows no URL and so cannot mislead.
  if (!marked) return false;
  const ascommon::sstring domain = url->getDomain();
  size_t at = 0;
  // Holding the domain anywhere in the text clears the link. An empty domain clears nothing and
  // leaves the decision to the dot test.
  if (!domain.empty() && text.find(domain.c_str(), at)) return false;
  if (!text.find_char('.', at)) return false;
  // The domain may be empty and its pointer null, which must not reach %s.
  AS_TRACE(AS_TRACE_INFO, "[H_DIFFERENT_HREF_TEXT_DOMAIN] Hit: Href domain [%s] not found in text [%s]\n",
           domain.c_str() ? domain.c_str() : "", text.c_str());
  return true;
}

}  // namespace

float CCodeHeurEngine::DifferentHrefTextDomain(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  nsBreakerStructs::CPartsArray* html = eml && eml->GetParts() ? eml->GetParts()->getTextHtmlParts() : nullptr;
  if (!html) return 0.0f;
  bool hit = false;
  for (const CPart* part : *html) {
    const auto* body = codeheur::bodyAs<CPartBodyTextHtml>(part, PART_TYPE_HTML);
    if (!body || !body->m_pUrlInfo) continue;
    for (urlutils::TUrl* url : body->m_pUrlInfo->getAnchorUrls()) {
      // The try block sits inside the loop so that a failure costs one link and not the rest of
      // the message.
      try {
        if (url && linkMisleads(*body->m_pUrlInfo, url)) {
          hit = true;
          // This leaves only the links of the current body; hit stays set whatever later bodies
          // hold.
          break;
        }
      } catch (...) {
        AS_TRACE(AS_TRACE_WARNING, "conversion to current locale failed - TODO: treat ALL URL'S as UNICODE strings\n");
      }
    }
  }
  return hit ? 1.0f : 0.0f;
}

float CCodeHeurEngine::DictionaryEmailAddresses(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  const codeheur::HeadersMap* map = eml ? eml->GetHeadersMap() : nullptr;
  if (!map) return 0.0f;
  // One map serves both headers, so two matching recipients in To and one in Cc add up to 3.
  ascommon::CMap<ascommon::sstring, uint64_t> prefixes;
  for (const codeheur::HeaderKey* name : {&codeheur::headerKey<"TO">(), &codeheur::headerKey<"CC">()}) {
    // A dynamic_cast of null is null, so the check below covers a missing header and one of
    // another class alike.
    const auto* h = dynamic_cast<const CHeaderAddress*>(codeheur::findHeader(map, *name));
    if (!h) continue;
    for (const auto& address : h->getAddresses()) {
      // An address shorter than four bytes is its own whole prefix.
      const size_t n = address.m_strAddress.length() < kPrefixBytes ? address.m_strAddress.length() : kPrefixBytes;
      const ascommon::sstring key(address.m_strAddress.c_str() ? address.m_strAddress.c_str() : "", n);
      if (uint64_t* count = prefixes.lookup(key)) ++*count;
      else prefixes.add(key, 1);  // a prefix that cannot be kept is not counted
    }
  }
  // Repeated addresses count each time they occur, so the same recipient listed three times hits
  // as well.
  for (ascommon::CMap<ascommon::sstring, uint64_t>::CConstIterator it(prefixes); it.isValid(); it.next())
    if (*it.value() >= kDictionaryThreshold) {
      AS_TRACE(AS_TRACE_INFO, "[H_DICTIONARY_EMAIL_ADDRESSES] Seems to have %d addresses starting with %s\n",
               static_cast<int>(*it.value()), it.keyPtr()->c_str());
      return 1.0f;
    }
  return 0.0f;
}

float CCodeHeurEngine::BodySingleDomain(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  const BBStringList* urls = eml && eml->GetFacilitator() ? eml->GetFacilitator()->getUrls() : nullptr;
  if (!urls || urls->getSize() == 0) return 0.0f;
  ascommon::sstring first;
  bool haveFirst = false;
  for (const ascommon::sstring& text : *urls) {
    CUrlComponents url;
    // An unreadable URL is passed over and does not count as a second domain.
    if (text.empty() || url.parse(text.c_str(), text.length()) != 0) continue;
    size_t length = 0;
    const char* domain = url.getDomainLower(&length);
    if (!domain || length == 0) continue;
    const ascommon::sstring d(domain, length);
    // The first readable domain becomes the reference, and the first one that differs settles the
    // answer.
    if (!haveFirst) first = d, haveFirst = true;
    else if (!(first == d)) return 0.0f;
  }
  // A single readable URL is enough for 1.0, while a list without one gives 0.0.
  return haveFirst ? 1.0f : 0.0f;
}

float CCodeHeurEngine::HtmlAttachUrlOutsideTag(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  nsBreakerStructs::CPartsArray* html = eml && eml->GetParts() ? eml->GetParts()->getTextHtmlParts() : nullptr;
  if (!html) return 0.0f;
  uint32_t counter = 0;
  for (const CPart* part : *html) {
    const auto* body = codeheur::bodyAs<CPartBodyTextHtml>(part, PART_TYPE_HTML);
    const CHeader* disposition =
        part ? codeheur::findHeader(&part->m_mapHeaders, codeheur::headerKey<"CONTENT-DISPOSITION">()) : nullptr;
    if (!body || !disposition) continue;
    // The disposition type, its first token, exactly "attachment".
    const ascommon::sstring& value = disposition->m_strValueRaw;
    // The scan stops at a semicolon or blank, so "attachment; filename=x" leaves end at 10.
    size_t end = 0;
    while (end < value.length() && value[end] != ';' && value[end] != ' ' && value[end] != '\t' &&
           value[end] != '\r' && value[end] != '\n')
      ++end;
    // "attachment" has ten bytes; testing the length first spares building a string for other
    // values.
    if (end != 10 || ascommon::sstring(value.c_str(), end).compare("attachment") != 0) continue;
    for (const CHTMLMeta* meta : body->m_oParser2.getMetas()) {
      if (!meta) continue;
      size_t equivLength = 0, contentLength = 0;
      const char* equiv = meta->getHttpEquiv(&equivLength);
      const char* content = meta->getContent(&contentLength);
      // Both must hold for the same meta element, so a refresh whose content names no "http" is
      // not counted.
      if (codeheur::spanContainsNoCase(equiv, equivLength, "refresh") &&
          codeheur::spanContainsNoCase(content, contentLength, "http"))
        ++counter;
    }
    for (const CHTMLScript* script : body->m_oParser2.getScripts()) {
      size_t length = 0;
      // A null script leaves the text null and the length 0 for the searches below.
      const char* text = script ? script->getText(&length) : nullptr;
      for (const char* pattern : kScriptPatterns)
        if (codeheur::spanContainsNoCase(text, length, pattern)) ++counter;
    }
  }
  return counter > 0 ? 1.0f : 0.0f;
}

namespace codeheur {

namespace {
constexpr RuleBinding kLinkRules[] = {
    HEUR_BIND(H_DIFFERENT_HREF_TEXT_DOMAIN, DifferentHrefTextDomain),
    HEUR_BIND(H_DICTIONARY_EMAIL_ADDRESSES, DictionaryEmailAddresses),
    HEUR_BIND(H_BODY_SINGLE_DOMAIN, BodySingleDomain),
    HEUR_BIND(H_HTML_ATTACH_URL_OUTSIDE_TAG, HtmlAttachUrlOutsideTag),
};
}  // namespace

// A const at namespace scope has internal linkage by default; this declaration makes the family
// visible to other translation units.
extern const RuleFamily kLinkFamily;
const RuleFamily kLinkFamily{"links and html attachments", kLinkRules};

}  // namespace codeheur
