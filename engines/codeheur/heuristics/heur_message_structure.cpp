// Message structure rules: text size, part counts, multipart bodies whose
// boundary was lost (so the packer delivered one text part), the header
// breaker's limits, and zero-width no-break spaces in the text parts.
#include <string_view>

#include "common/as_services.h"
#include "common/bb_ids.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/commonheur.h"
#include "engines/codeheur/heuristics/message_access.h"
#include "engines/urlparser/url_record.h"

using namespace nsEmlComponents;

namespace codeheur {
namespace {

// Flags of the message header block (item property 21253).
constexpr int32_t kXHeadersSkipped = 1;
// The flags are separate bits, so a word of 3 reports both conditions and headerLimitRule can test
// either one with a mask.
constexpr int32_t kHeaderLimitReached = 2;

// Null both when there is no parts container and when it has no root, so callers need only one
// test.
const CPart* rootOf(CEmlContextInterface* eml) {
  return eml->GetParts() ? eml->GetParts()->getRootPart() : nullptr;
}

// The comparison is exact, case included, and a missing header or type matches nothing.
bool isContentType(const CHeaderContentType* ct, std::string_view type) {
  return ct && !ct->m_strType.isNull() && bytesOf(ct->m_strType) == type;
}

// A dash line ("--" and a token of 3 or more bytes without blanks) that
// starts on some line feed after the first byte of text and before the
// application header at applicationAt. Scans downwards; each candidate's
// token ends at the next line end, so the work stays linear.
bool boundaryLineBefore(std::string_view text, size_t applicationAt) {
  // The caller passes the position of the line feed that opens the application header, so text[q]
  // is in range from the start. The loop ends before q reaches 0, which leaves out a line feed at
  // the first byte.
  for (size_t q = applicationAt; q > 0; --q) {
    if (text[q] != '\n' || q + 2 >= text.size() || text[q + 1] != '-' || text[q + 2] != '-') continue;
    size_t end = q + 3;
    bool blank = false;
    for (; end < applicationAt && text[end] != '\r' && text[end] != '\n'; ++end) {
      const char c = text[end];
      if (c == '\t' || c == '\v' || c == '\f' || c == ' ') blank = true;
    }
    // In "x\n--abc\nContent-Type: application/" q is 1, the token starts at 4 and ends at 7, so
    // its length of 3 is just enough; "--ab" would fail. One blank rejects the whole line.
    if (!blank && end - (q + 3) >= 3) return true;
  }
  return false;
}

// Rules over the header-limit flags: the message's flag word, then each part.
float headerLimitRule(CEmlContextInterface* eml, int32_t messageFlag, uint8_t CPart::*partFlag) {
  // Without a facilitator and its object the rule ends at once, and the part flags are not
  // consulted either.
  CBBFacilitator* facilitator = eml->GetFacilitator();
  if (!facilitator || !facilitator->getBBObject()) return 0.0f;
  if (intProperty(facilitator, nsBBItem::EmlHeadersFlags, 0) & messageFlag) return 1.0f;
  if (!eml->GetParts()) return 0.0f;
  bool hit = false;
  // The walk has no early stop, so hit keeps an earlier success. The member pointer lets one
  // helper serve both flag rules.
  forEachPart(eml->GetParts()->getParts(), [&](const CPart& part) { hit = hit || part.*partFlag; });
  return hit ? 1.0f : 0.0f;
}

}  // namespace
}  // namespace codeheur

float CCodeHeurEngine::pfMailSize(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  // A float holds whole numbers exactly only up to 16777216, so the total of a larger message may
  // be rounded.
  float total = 0.0f;
  if (eml->GetParts()) {
    codeheur::forEachPart(eml->GetParts()->getParts(), [&](const CPart& part) {
      // Parts that are neither plain text nor HTML add nothing, so attachments do not count
      // towards the size.
      if (const CPartBodyTextPlain* plain = codeheur::plainBody(part))
        total += static_cast<float>(static_cast<int32_t>(plain->m_mbsText.length()));
      else if (const CPartBodyTextHtml* html = codeheur::htmlBody(part))
        total += static_cast<float>(static_cast<int32_t>(html->m_mbsText.length()));
    });
  }
  codeheur::storeInt(feature, codeheur::truncateToInt32(total), HEUR_HERE, "CAFeature setinfo error");
  return total;
}

float CCodeHeurEngine::pfMailPartsCount(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  uint64_t count = 0;
  // A missing container or list leaves the count at 0, which is still stored.
  if (eml->GetParts() && eml->GetParts()->getParts()) count = eml->GetParts()->getParts()->getSize();
  codeheur::storeInt(feature, static_cast<int32_t>(count), HEUR_HERE);
  return static_cast<float>(count);
}

// Hits from two parts upwards, while the feature receives the number of parts beyond the first.
float CCodeHeurEngine::pfMailIsMultipart(void* engines, void* context, CAFeature* feature) {
  const float count = pfMailPartsCount(engines, context, feature);
  // The call above has already stored the full count in the same feature, so this store must come
  // second. Three parts store 3, then 2; a message without parts ends with -1.
  if (feature) codeheur::storeInt(feature, codeheur::truncateToInt32(count) - 1, HEUR_HERE);
  return 1.0f < count ? 1.0f : 0.0f;
}

float CCodeHeurEngine::pfMailMissBoundary(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const CPart* root = codeheur::rootOf(eml);
  // With a text root the message's own content type decides alone, and the parts are not walked.
  if (root && codeheur::bodyType(*root) == PART_TYPE_TEXT)
    return codeheur::isContentType(codeheur::contentTypeOf(eml->GetHeadersMap()), "multipart/alternative") ? 1.0f
                                                                                                            : 0.0f;
  if (!eml->GetParts()) return 0.0f;
  bool hit = false;
  codeheur::forEachPart(eml->GetParts()->getTextPlainParts(), [&](const CPart& part) {
    // Here each text/plain part is judged by its own headers: a part declared as multipart but
    // delivered as plain text is the sign sought.
    hit = hit || codeheur::isContentType(codeheur::contentTypeOf(&part.m_mapHeaders), "multipart/alternative");
  });
  return hit ? 1.0f : 0.0f;
}

// Hits when a message declared multipart/mixed arrived as a single text part whose text still
// contains a boundary line followed by an application part header.
float CCodeHeurEngine::pfMailMixedCtappMissBoundary(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml || !eml->GetParts()) return 0.0f;
  const CHeaderContentType* ct = codeheur::contentTypeOf(eml->GetHeadersMap());
  if (!ct) return 0.0f;
  const CPart* root = codeheur::rootOf(eml);
  if (!root || codeheur::bodyType(*root) != PART_TYPE_TEXT) return 0.0f;
  if (!codeheur::isContentType(ct, "multipart/mixed")) return 0.0f;
  const auto* all = eml->GetParts()->getParts();
  if (!all || all->getSize() != 1) return 0.0f;
  // The cast relies on the PART_TYPE_TEXT test above; moving it ahead of that test could read
  // another body type as plain text.
  const auto* body = static_cast<const CPartBodyTextPlain*>(root->m_pBody);
  if (body->m_mbsText.isNull()) return 0.0f;
  const std::string_view text = codeheur::bytesOf(body->m_mbsText);
  // The leading line feed ties the match to the start of a line and is the position
  // boundaryLineBefore scans down from. Only the first such header is tried.
  const size_t application = text.find("\nContent-Type: application/");
  if (application == std::string_view::npos || application == 0) return 0.0f;
  return codeheur::boundaryLineBefore(text, application) ? 1.0f : 0.0f;
}

// Judges the declaration alone: a type containing "multipart/" with no boundary value hits,
// however the body was split.
float CCodeHeurEngine::pfMailCtypeMissBoundary(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const CHeaderContentType* ct = codeheur::contentTypeOf(eml->GetHeadersMap());
  if (!ct || ct->m_strType.isNull()) return 0.0f;
  const bool multipart = codeheur::bytesOf(ct->m_strType).find("multipart/") != std::string_view::npos;
  return multipart && ct->m_strBoundary.empty() ? 1.0f : 0.0f;
}

float CCodeHeurEngine::HeaderCountGte128(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  // No headers are counted here; the rule reports limit flags already recorded for the message and
  // its parts. The mask and the member must describe the same condition.
  return codeheur::headerLimitRule(eml, codeheur::kHeaderLimitReached, &CPart::m_bHeaderLimitReached);
}

float CCodeHeurEngine::HeaderXSkipped(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return codeheur::headerLimitRule(eml, codeheur::kXHeadersSkipped, &CPart::m_bXHeadersDropped);
}

float CCodeHeurEngine::pfMailHasInvisibleUnicodeCharacters(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  // Without parts nothing was counted: no hit, and the feature says 0.
  if (!eml->GetParts()) {
    AS_TRACE(AS_TRACE_INFO, "invalid parts\n");
    codeheur::storeInt(feature, 0, HEUR_HERE);
    return 0.0f;
  }
  uint64_t total = 0;
  codeheur::forEachPart(eml->GetParts()->getTextPlainParts(), [&](const CPart& part) {
    if (const CPartBodyTextPlain* plain = codeheur::plainBody(part))
      total += urlutils::countUtf8Bom(plain->m_mbsText.c_str(), plain->m_mbsText.length());
  });
  codeheur::forEachPart(eml->GetParts()->getTextHtmlParts(), [&](const CPart& part) {
    // HTML is searched in its raw form, unlike pfMailSize, which measures m_mbsText.
    if (const CPartBodyTextHtml* html = codeheur::htmlBody(part))
      total += urlutils::countUtf8Bom(html->m_mbsRaw.c_str(), html->m_mbsRaw.length());
  });
  // The 64-bit total is capped at 2147483647 before the cast, so a huge count cannot turn
  // negative. The feature and the return value both use the capped number.
  const int32_t count = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
  codeheur::storeInt(feature, count, HEUR_HERE);
  return static_cast<float>(count);
}

namespace codeheur {
namespace {
constexpr RuleBinding kRules[] = {
    HEUR_BIND(H_MAIL_SIZE, pfMailSize),
    HEUR_BIND(H_MAIL_IS_MULTIPART, pfMailIsMultipart),
    HEUR_BIND(H_MAIL_PARTS_COUNT, pfMailPartsCount),
    HEUR_BIND(H_MAIL_MISS_BOUNDARY, pfMailMissBoundary),
    HEUR_BIND(H_MAIL_MIXED_WO_CTAPP_MISS_BOUNDARY, pfMailMixedCtappMissBoundary),
    HEUR_BIND(H_MAIL_CTYPE_MISS_BOUNDARY, pfMailCtypeMissBoundary),
    HEUR_BIND(H_HEADER_COUNT_GTE_128, HeaderCountGte128),
    HEUR_BIND(H_HEADER_SKIPPED_X, HeaderXSkipped),
    HEUR_BIND(H_MAIL_HAS_INVISIBLE_UNICODE_CHARACTERS, pfMailHasInvisibleUnicodeCharacters),
};
}  // namespace
// The span refers to the static table without copying it, so the entries stay valid for the whole
// run of the program.
const std::span<const RuleBinding> kMessageStructureRules = kRules;
}  // namespace codeheur
