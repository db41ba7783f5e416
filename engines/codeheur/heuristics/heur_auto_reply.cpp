// Auto-reply, report and part-structure heuristics: delivery reports at the
// top level, report or embedded-message parts inside, auto-reply headers,
// many content parts and a missing closing boundary. Linear in the parts.
#include "engines/codeheur/heuristics/heur_auto_reply.h"

#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/heur_access.h"

using nsEmlComponents::CHeader;
using nsEmlComponents::CHeaderContentType;
using nsEmlComponents::CPart;

namespace {

// Gives null when the header is missing or is not stored as a parsed Content-Type, so callers need
// a single null test. The cast is checked as well, so a type tag that disagrees with the object's
// class also ends in null.
const CHeaderContentType* contentType(const codeheur::HeadersMap* map) {
  const CHeader* h = codeheur::findHeader(map, codeheur::headerKey<"CONTENT-TYPE">());
  return h && h->GetType() == nsEmlComponents::kHeaderContentType ? dynamic_cast<const CHeaderContentType*>(h)
                                                                  : nullptr;
}

// The closing nullptr is what stops the loop in innerPartOfType; without it the loop would read
// past the array. The same holds for the report types below.
constexpr const char* kEmbeddedTypes[] = {"message/rfc822", "message/rfc822-headers", "text/rfc822-headers", nullptr};
constexpr const char* kReportTypes[] = {"message/delivery-status", "message/xdelivery-status",
                                        "message/feedback-report", "message/disposition-notification", nullptr};

// Whether some part after the root has a Content-Type of one of the types.
float innerPartOfType(void* context, const char* const* types, codeheur::SourceSpot at) {
  CEmlContextInterface* eml = codeheur::emlContext(context, at);
  nsBreakerStructs::CPartsArray* all = eml && eml->GetParts() ? eml->GetParts()->getParts() : nullptr;
  // With fewer than two entries there is nothing after the root.
  if (!all || all->getSize() < 2) return 0.0f;
  // Index 0 is the root, so a message whose own type is in the list does not fire the rule; an
  // inner part has to carry it.
  for (uint64_t i = 1; i < all->getSize(); ++i) {
    const CPart* part = all->getAt(i);
    // A null entry or a part without a usable Content-Type is passed over, and the search goes on
    // with the next part.
    const CHeaderContentType* ct = part ? contentType(&part->m_mapHeaders) : nullptr;
    if (!ct) continue;
    for (const char* const* type = types; *type; ++type)
      if (codeheur::holds(ct->m_strType, *type)) return 1.0f;
  }
  return 0.0f;
}

// Shared by the two auto-reply header rules. A null context, a missing header and a value without
// the word all give 0, so the result does not tell them apart.
float headerHolds(void* context, const codeheur::HeaderKey& name, const char* word, codeheur::SourceSpot at) {
  CEmlContextInterface* eml = codeheur::emlContext(context, at);
  const CHeader* h = eml ? codeheur::findHeader(eml->GetHeadersMap(), name) : nullptr;
  return h && codeheur::holds(h->m_strlwrValueDecoded, word) ? 1.0f : 0.0f;
}

uint64_t sizeOf(const nsBreakerStructs::CPartsArray* list) { return list ? list->getSize() : 0; }

}  // namespace

// Counts entries of the full part list, null ones included, so a multipart root with five children
// already reaches 6. MoreThan5PartsNew below can answer 0 for that same message because it adds up
// the content lists instead.
float nnetheur::MoreThan5Parts(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  nsBreakerStructs::CPartsArray* all = eml && eml->GetParts() ? eml->GetParts()->getParts() : nullptr;
  return all && all->getSize() >= 6 ? 1.0f : 0.0f;
}

// Both tests are needed because multipart/report also carries other reports, such as read
// receipts: a report-type of disposition-notification passes the first test and fails the second.
// This reads the message's own headers, while SecPartsCtDeliveryStatus looks at the parts after
// the root.
float CCodeHeurEngine::HeaderContainsDeliveryStatus(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  const CHeaderContentType* ct = eml ? contentType(eml->GetHeadersMap()) : nullptr;
  return ct && codeheur::holds(ct->m_strType, "multipart/report") &&
                 codeheur::holds(ct->m_strlwrValueDecoded, "report-type=delivery-status")
             ? 1.0f
             : 0.0f;
}

float CCodeHeurEngine::SecPartsCtRfc822(void*, void* context, CAFeature*) {
  return innerPartOfType(context, kEmbeddedTypes, HEUR_HERE);
}

float CCodeHeurEngine::SecPartsCtDeliveryStatus(void*, void* context, CAFeature*) {
  return innerPartOfType(context, kReportTypes, HEUR_HERE);
}

float CCodeHeurEngine::HeaderContainsPrecedenceAutoreply(void*, void* context, CAFeature*) {
  return headerHolds(context, codeheur::headerKey<"PRECEDENCE">(), "auto_reply", HEUR_HERE);
}

float CCodeHeurEngine::HeaderContainsAutosubmitedAutoreplied(void*, void* context, CAFeature*) {
  return headerHolds(context, codeheur::headerKey<"AUTO-SUBMITTED">(), "auto-replied", HEUR_HERE);
}

float CCodeHeurEngine::MoreThan5PartsNew(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  nsBreakerStructs::CPartsContainer* parts = eml ? eml->GetParts() : nullptr;
  // Without the full part list the answer is 0, even though the count below is taken from the
  // other three lists.
  if (!parts || !parts->getParts()) return 0.0f;
  // A list that is absent counts as empty. Two HTML, two plain and one binary part make 5 and give
  // 0; one more part in one of these lists gives 1.
  const uint64_t count =
      sizeOf(parts->getTextHtmlParts()) + sizeOf(parts->getTextPlainParts()) + sizeOf(parts->getBinaryParts());
  return count > 5 ? 1.0f : 0.0f;
}

float CCodeHeurEngine::PartMissingEndBoundary(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  nsBreakerStructs::CPartsArray* all = eml && eml->GetParts() ? eml->GetParts()->getParts() : nullptr;
  if (!all) return 0.0f;
  // Unlike innerPartOfType this walk includes the root, and one flagged part is enough.
  for (const CPart* part : *all)
    if (part && part->m_bMissingEndBoundary) return 1.0f;
  return 0.0f;
}

namespace codeheur {

namespace {
constexpr RuleBinding kAutoReplyRules[] = {
    HEUR_BIND(H_MAIN_CT_DELIVERY_STATUS, HeaderContainsDeliveryStatus),
    HEUR_BIND(H_PH_CT_MESSAGE_RFC822, SecPartsCtRfc822),
    HEUR_BIND(H_PH_CT_MESSAGE_DELIVERY_STATUS, SecPartsCtDeliveryStatus),
    HEUR_BIND(H_HEADER_PRECEDENCE_IS_AUTO_REPLY, HeaderContainsPrecedenceAutoreply),
    HEUR_BIND(H_HEADER_AUTO_SUBMITTED_IS_AUTO_REPLIED, HeaderContainsAutosubmitedAutoreplied),
    HEUR_BIND(H_MORE_THAN_5_PARTS_NEW, MoreThan5PartsNew),
    HEUR_BIND(H_PART_MISSING_END_BOUNDARY, PartMissingEndBoundary),
};
}  // namespace

// A const object at namespace scope has internal linkage by default; this declaration gives the
// family external linkage, so that other translation units can refer to it.
extern const RuleFamily kAutoReplyFamily;
const RuleFamily kAutoReplyFamily{"auto-reply and part structure", kAutoReplyRules};

}  // namespace codeheur
