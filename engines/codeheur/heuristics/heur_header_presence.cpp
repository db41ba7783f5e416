// Presence and absence of named headers of the message: a subject that
// pretends to answer, mailer, mailing-list and DKIM headers, Message-ID,
// Reply-To and a multipart Content-Type. Without a header map every rule
// gives 0.0, the absence rules included.
#include <string_view>

#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/header_access.h"
#include "engines/codeheur/heuristics/header_families.h"

using namespace codeheur;
using nsEmlComponents::CHeader;

namespace {


// The rules here share one path: mapOf takes the header map from the message context, lookups use
// upper-case keys, and the answer is 1.0 or 0.0 with nothing stored in the feature. A null map and
// a missing header look alike to a lookup, so rules that score an absence test the map first; the
// others can pass null straight on. The table at the end binds each rule id to its method and is
// exported as a span.
const HeadersMap* mapOf(void* context, SourceSpot at) {
  CEmlContextInterface* eml = emlContext(context, at);
  return eml ? eml->GetHeadersMap() : nullptr;
}

// False means either no map or no such header, so a caller that scores absence has to rule out the
// null map itself.
bool present(const HeadersMap* map, const HeaderKey& upperName) {
  return findHeader(map, upperName) != nullptr;
}

}  // namespace

// The prefix is tested on the value as received, so an encoded "Re:" does
// not count.
float CCodeHeurEngine::SubjectHeaderStartsWithFakeRE(void*, void* context, CAFeature*) {
  const HeadersMap* map = mapOf(context, HEUR_HERE);
  const CHeader* subject = findHeader(map, headerKey<"SUBJECT">());
  // A value under three bytes cannot hold "re:".
  if (!subject || subject->m_strValueRaw.length() < 3) return 0.0f;
  // The lower-case copy makes "RE:" and "Re:" equal; a leading blank or "re :" does not match.
  if (!bytesOf(subject->m_strlwrValueRaw).starts_with("re:")) return 0.0f;
  // One threading header is enough to make the answer believable: "Re: offer" with In-Reply-To
  // gives 0.0, and with neither header 1.0.
  return present(map, headerKey<"REFERENCES">()) || present(map, headerKey<"IN-REPLY-TO">()) ? 0.0f : 1.0f;
}

float CCodeHeurEngine::pfNoXmailerOrUserAgent(void*, void* context, CAFeature*) {
  const HeadersMap* map = mapOf(context, HEUR_HERE);
  return map && !present(map, headerKey<"X-MAILER">()) && !present(map, headerKey<"USER-AGENT">()) ? 1.0f : 0.0f;
}

float CCodeHeurEngine::pfNoMailingListHeaders(void*, void* context, CAFeature*) {
  const HeadersMap* map = mapOf(context, HEUR_HERE);
  if (!map) return 0.0f;
  // The list holds pointers, so the keys are not copied; the first header found ends the search
  // with 0.0.
  for (const HeaderKey* name : {&headerKey<"LIST">(), &headerKey<"LIST-ARCHIVE">(), &headerKey<"LIST-HELP">(),
                                        &headerKey<"LIST-ID">(), &headerKey<"LIST-OWNER">(), &headerKey<"LIST-POST">(),
                                        &headerKey<"LIST-SUBSCRIBE">(), &headerKey<"LIST-UNSUBSCRIBE">(),
                                        &headerKey<"LIST-URL">(), &headerKey<"MAILING-LIST">(), &headerKey<"X-LIST">()})
    if (present(map, *name)) return 0.0f;
  return 1.0f;
}

float CCodeHeurEngine::pfNoDkimHeaders(void*, void* context, CAFeature*) {
  const HeadersMap* map = mapOf(context, HEUR_HERE);
  // Only presence counts, and either signature header alone gives 0.0; no signature is verified
  // here.
  return map && !present(map, headerKey<"DKIM-SIGNATURE">()) && !present(map, headerKey<"DOMAINKEY-SIGNATURE">())
             ? 1.0f
             : 0.0f;
}

float CCodeHeurEngine::pfHasListUnsubscribeHeader(void*, void* context, CAFeature*) {
  return present(mapOf(context, HEUR_HERE), headerKey<"LIST-UNSUBSCRIBE">()) ? 1.0f : 0.0f;
}

float CCodeHeurEngine::HeaderNoMessageId(void*, void* context, CAFeature*) {
  const HeadersMap* map = mapOf(context, HEUR_HERE);
  return map && !present(map, headerKey<"MESSAGE-ID">()) ? 1.0f : 0.0f;
}

float CCodeHeurEngine::HeaderNoReplyTo(void*, void* context, CAFeature*) {
  const HeadersMap* map = mapOf(context, HEUR_HERE);
  return map && !present(map, headerKey<"REPLY-TO">()) ? 1.0f : 0.0f;
}

float CCodeHeurEngine::HeaderNoMultipart(void*, void* context, CAFeature*) {
  const HeadersMap* map = mapOf(context, HEUR_HERE);
  if (!map) return 0.0f;
  const CHeader* type = findHeader(map, headerKey<"CONTENT-TYPE">());
  // The type tag is checked before the static_cast below, which would otherwise be undefined for
  // another header class. A missing header counts as not multipart.
  if (!type || type->GetType() != nsEmlComponents::kHeaderContentType) return 1.0f;
  const auto* contentType = static_cast<const nsEmlComponents::CHeaderContentType*>(type);
  return bytesOf(contentType->m_strType).find("multipart") != std::string_view::npos ? 0.0f : 1.0f;
}

namespace {
constexpr RuleBinding kRules[] = {
    HEUR_BIND(H_SUBJECT_HEADER_FAKE_RE, SubjectHeaderStartsWithFakeRE),
    HEUR_BIND(H_NO_XMAILER_OR_USER_AGENT, pfNoXmailerOrUserAgent),
    HEUR_BIND(H_NO_MAILING_LIST_HEADERS, pfNoMailingListHeaders),
    HEUR_BIND(H_NO_DKIM_HEADERS, pfNoDkimHeaders),
    HEUR_BIND(H_LIST_UNSUBSCRIBE_HEADER, pfHasListUnsubscribeHeader),
    HEUR_BIND(H_NO_MESSAGE_ID, HeaderNoMessageId),
    HEUR_BIND(H_NO_REPLY_TO, HeaderNoReplyTo),
    HEUR_BIND(H_NO_MULTIPART, HeaderNoMultipart),
};
}  // namespace

// With constinit the span is ready before any dynamic initialiser runs, so static setup code
// elsewhere can read it.
constinit const std::span<const RuleBinding> codeheur::kHeaderPresenceRules{kRules};
