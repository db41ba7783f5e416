// How the message model coped with header values (partial or failed
// conversion, failed lower-casing) and the shape of the subject.
#include <string_view>

#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/header_access.h"
#include "engines/codeheur/heuristics/header_families.h"

using namespace codeheur;
using nsEmlComponents::CHeader;

namespace {

constexpr std::string_view kBlanks = " \t\r\n";
// Compared with a single byte in pfMailHeaderSubjTrailingPunctuation, so each character here
// stands for itself and the order does not matter.
constexpr std::string_view kPunctuation = "?!.,;:";

// The subject of the message; "missing headers" is traced without a map.
const CHeader* subjectOf(CEmlContextInterface* eml) {
  // Null means either no header map or no subject. Callers treat both as no hit and store 0.
  const HeadersMap* map = eml->GetHeadersMap();
  if (!map) {
    AS_TRACE(AS_TRACE_INFO, "missing headers\n");
    return nullptr;
  }
  return findHeader(map, headerKey<"SUBJECT">());
}

// Gives 1.0 as soon as one header passes flag, and 0.0 when none does or there is no map. With
// skipExtensions set, extension headers are left out before flag is asked.
template <typename Flag>
float anyFlagged(CEmlContextInterface* eml, bool skipExtensions, Flag&& flag) {
  const HeadersMap* map = eml->GetHeadersMap();
  return map && anyHeader(*map,
                          [&](const ascommon::sstring& name, const CHeader& header) {
                            return !(skipExtensions && isExtensionHeader(name)) && flag(header);
                          })
             ? 1.0f
             : 0.0f;
}

}  // namespace

float CCodeHeurEngine::pfMailHeaderPartialConverted(void*, void* context, CAFeature* feature) {
  AS_TRACE(AS_TRACE_INFO, "pfMailHeaderPartialConverted\n");
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  // Extension headers are left out here, in contrast to the two failure rules below.
  float result = anyFlagged(eml, true, [](const CHeader& h) { return h.IsPartialConverted(); });
  storeInt(feature, static_cast<int32_t>(result), HEUR_HERE);
  return result;
}

float CCodeHeurEngine::pfMailHeaderFailedConversion(void*, void* context, CAFeature* feature) {
  AS_TRACE(AS_TRACE_INFO, "pfMailHeaderFailedConversion\n");
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  // Extension headers count: a message whose sole failed conversion is in such a header still
  // hits.
  float result = anyFlagged(eml, false, [](const CHeader& h) { return h.IsConversionFailed(); });
  storeInt(feature, static_cast<int32_t>(result), HEUR_HERE);
  return result;
}

float CCodeHeurEngine::pfMailHeaderFailedLower4Decoded(void*, void* context, CAFeature* feature) {
  AS_TRACE(AS_TRACE_INFO, "pfMailHeaderFailedLower4Decoded\n");
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  // Concerns the lower-casing of the decoded value, a separate flag from the conversion failure
  // above; extension headers count here as well.
  float result = anyFlagged(eml, false, [](const CHeader& h) { return h.IsLowerDecodedFailed(); });
  storeInt(feature, static_cast<int32_t>(result), HEUR_HERE);
  return result;
}

// The charset is named only by encoded words.
float CCodeHeurEngine::pfMailHeaderSubjEncoded(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const CHeader* subject = subjectOf(eml);
  // A subject that is missing and one without a charset give the same 0.
  float result = subject && !subject->m_strCharset.empty() ? 1.0f : 0.0f;
  storeInt(feature, static_cast<int32_t>(result), HEUR_HERE);
  return result;
}

float CCodeHeurEngine::pfMailHeaderSubjHasUrl(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const CHeader* subject = subjectOf(eml);
  float result = 0.0f;
  // The type test must precede the static_cast, which checks nothing itself. A subject held as
  // another header type gives 0.0 without its URLs being read.
  if (subject && subject->GetType() == nsEmlComponents::kHeaderSubject)
    result = static_cast<const nsEmlComponents::CHeaderSubject*>(subject)->getUrls().empty() ? 0.0f : 1.0f;
  storeInt(feature, static_cast<int32_t>(result), HEUR_HERE);
  return result;
}

// The last byte that is not a blank; a subject of blanks tests its first.
float CCodeHeurEngine::pfMailHeaderSubjTrailingPunctuation(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const CHeader* subject = subjectOf(eml);
  float result = 0.0f;
  std::string_view text = subject ? bytesOf(subject->m_strValueDecoded) : std::string_view();
  // Covers a missing and an empty subject alike, and makes the index 0 used below valid.
  if (!text.empty()) {
    // For "Hello! \r\n" the search passes over the line end and the space and stops at "!", which
    // hits; "Hello! x" stops at "x" and does not. For a subject of blanks the search returns npos,
    // which must not be used as an index; the first byte is a blank and so gives no hit.
    size_t last = text.find_last_not_of(kBlanks);
    char tested = text[last == std::string_view::npos ? 0 : last];
    if (kPunctuation.find(tested) != std::string_view::npos) result = 1.0f;
  }
  storeInt(feature, static_cast<int32_t>(result), HEUR_HERE);
  return result;
}

namespace {
// The rule ids and methods of this file; kHeaderConversionRules below is how other files reach
// them.
constexpr RuleBinding kRules[] = {
    HEUR_BIND(H_MAIL_HEADER_PARTIAL_CONVERTED, pfMailHeaderPartialConverted),
    HEUR_BIND(H_MAIL_HEADER_FAILED_CONVERSION, pfMailHeaderFailedConversion),
    HEUR_BIND(H_MAIL_HEADER_FAILED_LOWER_FOR_DECODED, pfMailHeaderFailedLower4Decoded),
    HEUR_BIND(H_MAIL_HEADER_SUBJ_ENCODED, pfMailHeaderSubjEncoded),
    HEUR_BIND(H_MAIL_HEADER_SUBJ_HAS_URL, pfMailHeaderSubjHasUrl),
    HEUR_BIND(H_MAIL_HEADER_SUBJ_TRAILING_PUNCTUATION, pfMailHeaderSubjTrailingPunctuation),
};
}  // namespace

// The length is taken from the array, so a new entry above needs no further change here.
constinit const std::span<const RuleBinding> codeheur::kHeaderConversionRules{kRules};
