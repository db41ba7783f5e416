// Message-ID and webmail sender heuristics: a webmail sender whose
// Message-ID names another domain, the recipient inside the Message-ID,
// yahoo and gmail mail without a domain signature, and an empty Return-Path
// on a message that is no bounce. Linear in the header texts.
#include <cctype>
#include <cstring>

#include "common/as_services.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/heur_access.h"
#include "engines/codeheur/heuristics/webmail_domains.h"
#include "engines/urlparser/url_components.h"

using nsEmlComponents::CHeader;
using nsEmlComponents::CHeaderAddress;

namespace {

// Four rules score a message from its header map alone and answer 1.0 for a hit and 0.0 otherwise.
// Each takes the context, then the map, then the headers it needs, and leaves with 0.0 as soon as
// one of them is missing or a condition excludes the hit. They share no state and leave their
// feature argument untouched, so the return value is their whole result. The table at the end
// binds each method to its rule id and hands them out as one family.
bool isMessageIdDomainChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

// The tag is joined to fmt by literal concatenation, so fmt must be a string literal. __VA_OPT__
// adds the comma only when arguments follow, which lets calls without arguments compile.
#define MSGID_TRACE(level, fmt, ...) AS_TRACE(level, "[H_MSGID_DOMAIN] " fmt __VA_OPT__(, ) __VA_ARGS__)

}  // namespace

// Hits when a webmail sender's Message-ID domain D contains neither the sender's domain F nor its
// associated domain, no list or group header is present, and no other header mentions the
// registered domain R.
float CCodeHeurEngine::MsgIDDomain(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const codeheur::HeadersMap* map = eml->GetHeadersMap();
  // The comma operator traces first and then yields 0.0f, so the trace macro has to remain an
  // expression.
  if (!map) return MSGID_TRACE(AS_TRACE_ERROR, "Headers map is null! exiting ...\n"), 0.0f;
  const auto* from = codeheur::findAddressHeader(map, codeheur::headerKey<"FROM">());
  if (!from) return MSGID_TRACE(AS_TRACE_ERROR, "FROM header not found! exiting ...\n"), 0.0f;
  const CHeader* messageId = codeheur::findHeader(map, codeheur::headerKey<"MESSAGE-ID">());
  if (!messageId) return MSGID_TRACE(AS_TRACE_ERROR, "MESSAGE-ID header not found! exiting ...\n"), 0.0f;
  // The code below reads entry 0 without another check, so an empty address list must leave here.
  if (from->getAddresses().getSize() == 0)
    return MSGID_TRACE(AS_TRACE_ERROR, "FROM address array is 0 size! exiting ...\n"), 0.0f;

  // The sender's webmail prefix S and its full domain F.
  const ascommon::sstring& address = from->getAddresses().getAt(0).m_strAddress;
  ascommon::sstring searched, full;
  const char* association = nullptr;
  for (const nnetheur::WebmailPrefix& p : nnetheur::kWebmailPrefixes) {
    size_t at = 0;
    if (!address.empty() && address.find(p.prefix, at)) {
      searched = p.prefix;
      full = ascommon::sstring(address.c_str() + at, address.length() - at);
      association = p.association;
      break;
    }
  }

  // The Message-ID domain D and its registered domain R.
  ascommon::sstring domain, registered;
  const ascommon::sstring& id = messageId->m_strlwrValueDecoded;
  size_t at = 0;
  // An id without "@" skips this block and leaves D empty, which the check after it catches.
  if (!id.empty() && id.find_char('@', at)) {
    size_t end = at + 1;
    while (end < id.length() && isMessageIdDomainChar(id[end])) ++end;
    domain = ascommon::sstring(id.c_str() + at + 1, end - at - 1);
    for (size_t i = 0; i < domain.length(); ++i)
      domain[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(domain[i])));
    size_t dot = 0;
    if (domain.empty() || !domain.find_char('.', dot))
      return MSGID_TRACE(AS_TRACE_DIAG, "Breaking msg-Id domain failed! exiting ...\n"), 0.0f;
    // Without a webmail sender the rule cannot hit: the parse is left out.
    if (searched.empty() || full.empty())
      return MSGID_TRACE(AS_TRACE_DIAG, "One or more of searched domains are null! exiting ...\n"), 0.0f;
    CUrlComponents url;
    if (url.parse(domain.c_str(), domain.length()) != 0)
      return MSGID_TRACE(AS_TRACE_DIAG, "Breaking msg-Id domain failed! exiting ...\n"), 0.0f;
    size_t length = 0;
    const char* lower = url.getDomainLower(&length);
    // R is copied out because url ends with this block. If the parser offers no domain, R stays
    // empty and the next check ends the rule.
    if (lower && length) registered = ascommon::sstring(lower, length);
  }
  if (domain.empty() || full.empty() || searched.empty() || registered.empty())
    return MSGID_TRACE(AS_TRACE_DIAG, "One or more of searched domains are null! exiting ...\n"), 0.0f;
  MSGID_TRACE(AS_TRACE_INFO, "Collected data: Message-Id domain [%s]; From Full domain [%s]; From searched domain [%s]\n",
              domain.c_str(), full.c_str(), searched.c_str());
  if (codeheur::holds(domain, full.c_str()))
    return MSGID_TRACE(AS_TRACE_INFO, "From domain[%s] found in Message-Id[%s]! exiting ...\n", full.c_str(),
                       domain.c_str()),
           0.0f;
  // The association is a second domain text that also counts as the sender's own; it may be null.
  if (association && codeheur::holds(domain, association))
    return MSGID_TRACE(AS_TRACE_INFO, "From domain assoc[%s] found in Message-Id[%s]! exiting ...\n", association,
                       domain.c_str()),
           0.0f;
  // One matching header is enough to prevent the hit, so map order affects only which trace is
  // written.
  for (codeheur::HeadersMap::CConstIterator it(*map); it.isValid(); it.next()) {
    const ascommon::sstring* name = it.keyPtr();
    if (codeheur::holds(*name, "LIST-"))
      return MSGID_TRACE(AS_TRACE_INFO, "Found LIST header[%s]! exiting ...\n", name->c_str()), 0.0f;
    if (codeheur::holds(*name, "GROUP"))
      return MSGID_TRACE(AS_TRACE_INFO, "Found GROUP header[%s]! exiting ...\n", name->c_str()), 0.0f;
    // R was taken from this header, so without the skip it would find itself and the rule could
    // not hit.
    if (codeheur::holds(*name, "MESSAGE-ID")) continue;
    const CHeader* h = *it.value();
    if (h && codeheur::holds(h->m_strlwrValueDecoded, registered.c_str()))
      return MSGID_TRACE(AS_TRACE_INFO, "Message-Id TLD domain [%s] found in %s header [ %s]! exiting ...\n",
                         registered.c_str(), name->c_str(), h->m_strlwrValueDecoded.c_str()),
             0.0f;
  }
  MSGID_TRACE(AS_TRACE_DIAG,
              "HIT with: Message-Id domain [%s]; Message-Id TLD domain[%s]; From Full domain [%s]; From searched "
              "domain [%s]\n",
              domain.c_str(), registered.c_str(), full.c_str(), searched.c_str());
  return 1.0f;
}

float CCodeHeurEngine::ToDomainInMessageID(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  const codeheur::HeadersMap* map = eml ? eml->GetHeadersMap() : nullptr;
  if (!map) return 0.0f;
  const auto* from = codeheur::findAddressHeader(map, codeheur::headerKey<"FROM">());
  const auto* to = codeheur::findAddressHeader(map, codeheur::headerKey<"TO">());
  const CHeader* messageId = codeheur::findHeader(map, codeheur::headerKey<"MESSAGE-ID">());
  // With several senders or recipients it would be unclear which pair to compare, so both lists
  // must hold exactly one address.
  if (!from || !to || !messageId || from->getAddresses().getSize() != 1 || to->getAddresses().getSize() != 1)
    return 0.0f;
  const ascommon::sstring& fa = from->getAddresses().getAt(0).m_strAddress;
  const ascommon::sstring& ta = to->getAddresses().getAt(0).m_strAddress;
  size_t fat = 0, tat = 0;
  if (fa.empty() || ta.empty() || !fa.find_char('@', fat) || !ta.find_char('@', tat)) return 0.0f;
  const ascommon::sstring fromDomain(fa.c_str() + fat + 1, fa.length() - fat - 1);
  const ascommon::sstring toDomain(ta.c_str() + tat + 1, ta.length() - tat - 1);
  const ascommon::sstring toUser(ta.c_str(), tat);
  const ascommon::sstring& m = messageId->m_strlwrValueDecoded;
  // An empty piece is found everywhere.
  auto holds = [&](const ascommon::sstring& piece) { return piece.empty() || codeheur::holds(m, piece.c_str()); };
  // An address ending in "@" has an empty domain, which counts as found: on the From side that
  // ends the rule, on the To side it passes.
  if (holds(fromDomain) || !holds(toDomain)) return 0.0f;
  return holds(toUser) ? 1.0f : 0.0f;
}

float CCodeHeurEngine::MissingDK(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  const codeheur::HeadersMap* map = eml ? eml->GetHeadersMap() : nullptr;
  if (!map) return 0.0f;
  const CHeader* messageId = codeheur::findHeader(map, codeheur::headerKey<"MESSAGE-ID">());
  // A Message-ID that names the Google domain ends the rule before the sender is looked at.
  if (!messageId || codeheur::holds(messageId->m_strValueRaw, nnetheur::kGoogleDomain)) return 0.0f;
  const CHeader* to = codeheur::findHeader(map, codeheur::headerKey<"TO">());
  const CHeader* from = codeheur::findHeader(map, codeheur::headerKey<"FROM">());
  if (!to || !from) return 0.0f;
  // These searches cover the whole raw header value, not a parsed address, so a match in a display
  // name counts too.
  const bool yahooSender = codeheur::holds(from->m_strValueRaw, nnetheur::kYahooDomain);
  const bool gmailSender = codeheur::holds(from->m_strValueRaw, nnetheur::kGmailDomain);
  const bool gmailRecipient = codeheur::holds(to->m_strValueRaw, nnetheur::kGmailDomain);
  // A yahoo sender qualifies with any recipient, a gmail sender only when the To header does not
  // name gmail.
  if (!yahooSender && !(gmailSender && !gmailRecipient)) return 0.0f;
  // Presence alone decides here; no signature is verified. An unsubscribe header excludes the hit
  // just as a signature does.
  if (codeheur::findHeader(map, codeheur::headerKey<"DOMAINKEY-SIGNATURE">()) ||
      codeheur::findHeader(map, codeheur::headerKey<"DKIM-SIGNATURE">()) ||
      codeheur::findHeader(map, codeheur::headerKey<"LIST-UNSUBSCRIBE">()))
    return 0.0f;
  return 1.0f;
}

float CCodeHeurEngine::BlankReturnPath(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  const codeheur::HeadersMap* map = eml ? eml->GetHeadersMap() : nullptr;
  if (!map) return 0.0f;
  const CHeader* from = codeheur::findHeader(map, codeheur::headerKey<"FROM">());
  const CHeader* returnPath = codeheur::findHeader(map, codeheur::headerKey<"RETURN-PATH">());
  const CHeader* type = codeheur::findHeader(map, codeheur::headerKey<"CONTENT-TYPE">());
  if (!from || !returnPath || !type) return 0.0f;
  size_t open = 0, close = 0;
  const ascommon::sstring& rp = returnPath->m_strValueRaw;
  // Only "<" directly followed by ">" counts: "<>" gives open 0 and close 1, while "< >" gives
  // close 2 and fails. A header with no text at all is not a hit.
  const bool empty = !rp.empty() && rp.find_char('<', open) && rp.find_char('>', close) && close == open + 1;
  // Any one of these marks is enough to treat the message as a bounce, for which an empty return
  // path is normal.
  const bool bounce = codeheur::holds(from->m_strValueRaw, "MAILER-DAEMON@") ||
                      codeheur::holds(type->m_strValueRaw, "delivery-status") || codeheur::holds(type->m_strValueRaw, "rfc822");
  return empty && !bounce ? 1.0f : 0.0f;
}

namespace codeheur {

namespace {
constexpr RuleBinding kMessageIdRules[] = {
    HEUR_BIND(H_MSGID_DOMAIN, MsgIDDomain),
    HEUR_BIND(H_TO_DOMAIN_IN_MESSAGEID, ToDomainInMessageID),
    HEUR_BIND(H_YAHOO_AND_GMAIL_NO_DOMAIN_KEY, MissingDK),
    HEUR_BIND(H_RETPATH_EMPTY, BlankReturnPath),
};
}  // namespace

// A const object at namespace scope has internal linkage by default; this declaration makes the
// family visible to other translation units.
extern const RuleFamily kMessageIdFamily;
const RuleFamily kMessageIdFamily{"message id and webmail", kMessageIdRules};

}  // namespace codeheur
