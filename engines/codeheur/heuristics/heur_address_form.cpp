// The form of the sender and reply addresses: a From without "@", address
// headers without one valid address, stray bytes inside the From angle
// brackets, address pairs whose domains differ as written but agree once
// look-alike characters are normalised, and a From domain that reappears as
// a Received hop's host.
#include <string>
#include <string_view>

#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/header_access.h"
#include "engines/codeheur/heuristics/header_families.h"

using namespace codeheur;
using nsEmlComponents::CHeader;
using nsEmlComponents::CHeaderAddress;
using nsEmlComponents::CHeaderReceived;

namespace {

// Leading labels that name a relay's role rather than its organisation.
constexpr std::string_view kHostWords[] = {"mail",   "mta",    "mx",  "smtp",   "firewall", "avmail",
                                           "spamtitan", "server", "www", "bounce", "front", "filter"};

// Covers lower-case ASCII only, so the scans built on it must be given lowered text; an upper-case
// letter would be taken for a foreign character.
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isFirstChar(char c) { return isLower(c) || isDigit(c) || c == '.' || c == '\'' || c == '_' || c == '+' || c == '-'; }
// A space is accepted inside the local part but not as its first character, so leading blanks
// count as stray bytes while later ones do not.
bool isLocalChar(char c) { return isFirstChar(c) || c == ' '; }
bool isDomainChar(char c) { return isLower(c) || isDigit(c) || c == '.' || c == '_' || c == '-'; }

// A UTF-8 lower-cased copy; a copy that cannot be lower-cased stays as is.
ascommon::sstring lowered(const ascommon::sstring& text) {
  ascommon::sstring copy(text);
  copy.UTF8_tolower(false);
  return copy;
}

// What follows the first "@"; `last` requires it not to be the last byte.
bool domainAfterAt(std::string_view text, bool notLast, std::string_view& domain) {
  size_t at = text.find('@');
  // For "joe@" the call fails when notLast is set; otherwise it succeeds with an empty domain,
  // since taking the rest from the very end of a view is valid.
  if (at == std::string_view::npos || (notLast && at + 1 == text.size())) return false;
  domain = text.substr(at + 1);
  return true;
}

float headersSimilar(void* context, const HeaderKey& first, const HeaderKey& second, SourceSpot at) {
  CEmlContextInterface* eml = emlContext(context, at);
  if (!eml) return 0.0f;
  const HeadersMap* map = eml->GetHeadersMap();
  const CHeaderAddress* h1 = findAddressHeader(map, first);
  const CHeaderAddress* h2 = findAddressHeader(map, second);
  if (!h1 || !h2 || h1->m_strValueRaw == h2->m_strValueRaw) return 0.0f;
  if (h1->getAddresses().getSize() == 0 || h2->getAddresses().getSize() == 0) return 0.0f;
  const FullAddress& a = h1->getAddresses().getAt(0);
  const FullAddress& b = h2->getAddresses().getAt(0);
  if (!a.m_bNormalized || !b.m_bNormalized) return 0.0f;
  // These copies must outlive domainA and domainB, which are views into them. The same holds for
  // the normalised copies further down, to which the views are then moved.
  ascommon::sstring addressA = lowered(a.m_strAddress), addressB = lowered(b.m_strAddress);
  std::string_view domainA, domainB;
  if (!domainAfterAt(bytesOf(addressA), true, domainA) || !domainAfterAt(bytesOf(addressB), true, domainB))
    return 0.0f;
  // Equal domains are the ordinary case of one organisation writing to itself, so there is no
  // look-alike to report.
  if (domainA == domainB) return 0.0f;
  ascommon::sstring normalA = lowered(a.m_strNormalized), normalB = lowered(b.m_strNormalized);
  if (!domainAfterAt(bytesOf(normalA), false, domainA) || !domainAfterAt(bytesOf(normalB), false, domainB))
    return 0.0f;
  return domainA == domainB ? 1.0f : 0.0f;
}

// Fires only when the header is there but its address list came out empty. An absent header gives
// 0, which keeps this apart from the missing-header case.
float headerNoValidAddress(void* context, const HeaderKey& name, SourceSpot at) {
  CEmlContextInterface* eml = emlContext(context, at);
  if (!eml) return 0.0f;
  const CHeaderAddress* header = findAddressHeader(eml->GetHeadersMap(), name);
  return header && header->getAddresses().getSize() == 0 ? 1.0f : 0.0f;
}

// The routine's value as the integer a given feature receives.
float storedRoutine(float value, CAFeature* feature, SourceSpot at) {
  // The feature and the caller receive the same truncated number; the 0 and 1 passed in by the
  // rules here survive the conversion unchanged.
  int32_t result = truncateToInt32(value);
  storeInt(feature, result, at);
  return static_cast<float>(result);
}

float strayBeforeLocalPart(std::string_view text) {
  size_t open = text.find('<');
  size_t close = text.find('>');
  // The first ">" must also be the last byte, which places the "<" before it and rejects text with
  // anything after the brackets.
  if (open == std::string_view::npos || close == std::string_view::npos || close + 1 != text.size()) return 0.0f;
  size_t i = open + 1;
  if (i >= text.size()) return 0.0f;
  size_t stray = 0, local = 0, ats = 0, domain = 0;
  int state = 1;
  // Each turn either consumes a byte or moves to a later state, so the loop ends. A change of
  // state does not advance i, so the byte that ended one section is judged again by the next.
  while (i < text.size()) {
    char c = text[i];
    switch (state) {
      case 1:
        if (isFirstChar(c)) state = 2;
        else ++stray, ++i;
        break;
      case 2:
        // Entered on a byte that isFirstChar accepted, and isLocalChar accepts all of those too,
        // so local is at least 1 from here on.
        if (isLocalChar(c)) ++local, ++i;
        else state = 3;
        break;
      case 3:
        // Counts a run of at signs rather than taking one, so "joe@@x.org" reaches 2 and fails the
        // final test.
        if (c == '@') ++ats, ++i;
        else state = 4;
        break;
      case 4:
        if (isDomainChar(c)) ++domain, ++i;
        else state = 5;
        break;
      // The first byte that cannot belong to a domain, normally the closing bracket, ends the
      // scan; what follows it is not examined.
      default:
        i = text.size();
        break;
    }
  }
  return stray >= 1 && local >= 1 && local <= 30 && ats == 1 && domain >= 1 && domain <= 30 ? 1.0f : 0.0f;
}

// Matches a whole label: "smtp" is a role word, "smtpout" is not.
bool isHostWord(std::string_view label) {
  for (std::string_view word : kHostWords)
    if (label == word) return true;
  return false;
}

// The last two labels of a three-label host whose leading label is letters
// only and names no relay role; empty otherwise.
std::string_view registeredPart(const ascommon::sstring& candidate) {
  // Traced for "alpha.example.com": last is 13, second is 5, the leading label is "alpha" and the
  // result is "example.com". The result points into the candidate's own bytes, so that string must
  // outlive it.
  std::string_view host = bytesOf(candidate);
  if (host.empty() || host == "unknown") return {};
  size_t last = host.rfind('.');
  // A dot at position 0 has to be refused here, because last - 1 would wrap around and make the
  // next search cover the whole host.
  if (last == std::string_view::npos || last == 0) return {};
  size_t second = host.rfind('.', last - 1);
  // Needs two dots and a leading label of at least three characters.
  if (second == std::string_view::npos || second < 3) return {};
  std::string_view leading = host.substr(0, second);
  // This also limits the host to three labels: in "a.alpha.example.com" the leading text is
  // "a.alpha", and its dot is not a letter.
  for (char c : leading)
    if (!isLower(c)) return {};
  if (isHostWord(leading)) return {};
  return host.substr(second + 1);
}

// Only the first occurrence, ignoring ASCII case, and only right after "@".
bool followsAt(const ascommon::sstring& from, std::string_view registered) {
  // find_nocase takes a C string, and a view need not end in a NUL, hence the copy.
  std::string needle(registered);
  size_t position = 0;
  return from.find_nocase(needle.c_str(), position) && position > 0 && from.c_str()[position - 1] == '@';
}

}  // namespace

// Searches the whole decoded value, display name included, so an at sign anywhere in it gives 0.
// An absent From also gives 0.
float CCodeHeurEngine::pfFromNoAtSign(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const CHeader* from = findHeader(eml->GetHeadersMap(), headerKey<"FROM">());
  return from && bytesOf(from->m_strValueDecoded).find('@') == std::string_view::npos ? 1.0f : 0.0f;
}

float CCodeHeurEngine::pFromNoValidAddress(void*, void* context, CAFeature* feature) {
  return storedRoutine(headerNoValidAddress(context, headerKey<"FROM">(), HEUR_HERE), feature, HEUR_HERE);
}

float CCodeHeurEngine::pReplyToNoValidAddress(void*, void* context, CAFeature* feature) {
  return storedRoutine(headerNoValidAddress(context, headerKey<"REPLY-TO">(), HEUR_HERE), feature, HEUR_HERE);
}

// Like the other rules that go through storedRoutine, this one writes its result into the feature
// as well as returning it.
float CCodeHeurEngine::pFromSimilarTo(void*, void* context, CAFeature* feature) {
  return storedRoutine(headersSimilar(context, headerKey<"FROM">(), headerKey<"TO">(), HEUR_HERE), feature, HEUR_HERE);
}

float CCodeHeurEngine::pFromSimilarReplyTo(void*, void* context, CAFeature* feature) {
  return storedRoutine(headersSimilar(context, headerKey<"FROM">(), headerKey<"REPLY-TO">(), HEUR_HERE), feature,
                       HEUR_HERE);
}

float CCodeHeurEngine::pReplyToSimilarTo(void*, void* context, CAFeature* feature) {
  return storedRoutine(headersSimilar(context, headerKey<"REPLY-TO">(), headerKey<"TO">(), HEUR_HERE), feature,
                       HEUR_HERE);
}

float CCodeHeurEngine::FromAddressNotOk(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const CHeader* from = findHeader(eml->GetHeadersMap(), headerKey<"FROM">());
  // The lower-cased value is required: the character tests know only a to z, so in the original
  // letter case a leading capital would count as a stray byte.
  return from ? strayBeforeLocalPart(bytesOf(from->m_strlwrValueDecoded)) : 0.0f;
}

float CCodeHeurEngine::pfFromDomainFoundInReceivedHostOrName(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const CHeader* received = findHeader(eml->GetHeadersMap(), headerKey<"RECEIVED">());
  const CHeader* from = findHeader(eml->GetHeadersMap(), headerKey<"FROM">());
  // The kind is checked before the static_cast below, which does no check of its own.
  if (!received || !from || received->GetType() != nsEmlComponents::kHeaderReceived) return 0.0f;
  const auto& hops = static_cast<const CHeaderReceived*>(received)->getHops();
  for (uint64_t i = 0; i < hops.getSize(); ++i) {
    const CHeaderReceived::DomainInfo& hop = hops.getAt(i).FromDomain;
    if (!hop.relevant) continue;
    // The hop's host is tried before the name it gave in its greeting, and the first match over
    // all relevant hops ends the search.
    for (const ascommon::sstring* candidate : {&hop.strHost, &hop.strHeloName}) {
      std::string_view registered = registeredPart(*candidate);
      if (!registered.empty() && followsAt(from->m_strValueRaw, registered)) return 1.0f;
    }
  }
  return 0.0f;
}

namespace {
constexpr RuleBinding kRules[] = {
    HEUR_BIND(H_FROM_WO_AT_SIGN, pfFromNoAtSign),
    HEUR_BIND(H_MAIL_HEADER_FROM_NO_VALID_ADDRESS, pFromNoValidAddress),
    HEUR_BIND(H_MAIL_HEADER_REPLYTO_NO_VALID_ADDRESS, pReplyToNoValidAddress),
    HEUR_BIND(H_MAIL_HEADER_FROM_SIMILAR_TO, pFromSimilarTo),
    HEUR_BIND(H_MAIL_HEADER_FROM_SIMILAR_REPLYTO, pFromSimilarReplyTo),
    HEUR_BIND(H_MAIL_HEADER_REPLYTO_SIMILAR_TO, pReplyToSimilarTo),
    HEUR_BIND(H_FROM_ADDRESS_NOT_OK, FromAddressNotOk),
    HEUR_BIND(H_MAIL_HEADER_FROM_DOMAIN_IN_RECEIVED_HOST_OR_NAME, pfFromDomainFoundInReceivedHostOrName),
};
}  // namespace

// constinit makes the compiler reject an initialiser that would run at start-up, so the span is
// ready before any dynamic initialisation reads it. External linkage comes from the extern
// declaration in header_families.h.
constinit const std::span<const RuleBinding> codeheur::kAddressFormRules{kRules};
