// Byte classes and lengths of header values: 8-bit bytes, punctuation and
// currency bytes in the subject, over-long headers of any part, and HTML
// parts without a single tag.
#include <initializer_list>
#include <string_view>

#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/header_access.h"
#include "engines/codeheur/heuristics/header_families.h"

using namespace codeheur;
using nsEmlComponents::CHeader;
using nsEmlComponents::CPart;

namespace {

// The colon and the square brackets are not in the set, so "[x]:" adds nothing to the count in
// pfMailSubjectSpecialChars.
constexpr std::string_view kSpecialChars = "~`!@#$%^&*()_-+={}|\\;'\"<>,./?";
// Guards against a slip in the escapes: the backslash and the double quote take two characters in
// the source but count once.
static_assert(kSpecialChars.size() == 29);
constexpr unsigned char kCurrencyBytes[] = {0x24, 0x80, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA4};
constexpr uint64_t kLongHeader = 300;  // characters; longer hits
constexpr size_t kSpecialMinLength = 9;
constexpr double kSpecialShare = 0.3;

// Whether some part satisfies test(part); null parts are skipped. Without
// an e-mail context, parts container or part list: false.
template <typename Test>
bool anyPart(CEmlContextInterface* eml, Test&& test) {
  // eml is dereferenced without a test, so callers must return on a null context first. The walk
  // ends at the first part that passes, which pfHtmlNoTag uses to stop early.
  if (!eml->GetParts() || !eml->GetParts()->getParts()) return false;
  const nsBreakerStructs::CPartsArray& parts = *eml->GetParts()->getParts();
  for (uint64_t i = 0; i < parts.getSize(); ++i)
    if (const CPart* part = parts.getAt(i); part && test(*part)) return true;
  return false;
}

const CHeader* partHeader(const CPart& part, const HeaderKey& upperName) {
  return findHeader(&part.m_mapHeaders, upperName);
}

// Whether one of the named headers of the part is long. One walk of the
// part's map, testing the name only of long headers, answers what a lookup
// per name would.
bool anyLongHeader(const CPart& part, std::initializer_list<std::string_view> upperNames) {
  if (part.m_mapHeaders.getCount() == 0) return false;
  // Names are compared byte for byte, so the wanted names must be spelled in upper case like the
  // map's keys.
  return anyHeader(part.m_mapHeaders, [&](const ascommon::sstring& name, const CHeader& header) {
    // Exactly 300 characters is not long, 301 is. The number comparison comes first and spares
    // most headers the name comparisons.
    if (header.m_u64DecodedLength <= kLongHeader) return false;
    for (std::string_view wanted : upperNames)
      if (bytesOf(name) == wanted) return true;
    return false;
  });
}

// Takes an unsigned char because plain char may be signed: a byte such as 0x80 would then be
// negative and never equal its table entry.
bool isCurrencyByte(unsigned char c) {
  for (unsigned char k : kCurrencyBytes)
    if (c == k) return true;
  return false;
}

// The first N bytes, N the character count: bytes past it are not looked at.
bool subjectHasCurrency(const CPart& part) {
  const CHeader* subject = partHeader(part, headerKey<"SUBJECT">());
  if (!subject) return false;
  std::string_view text = bytesOf(subject->m_strValueDecoded);
  // With a count of 5 characters held in 7 bytes, the last 2 bytes are cut off. A count at or
  // above the byte size leaves the text whole.
  if (subject->m_u64DecodedLength < text.size()) text = text.substr(0, subject->m_u64DecodedLength);
  for (char c : text)
    if (isCurrencyByte(static_cast<unsigned char>(c))) return true;
  return false;
}

float boolean(bool value) { return value ? 1.0f : 0.0f; }

}  // namespace

// Reads the message's own headers and leaves extension headers out. A message without a header map
// stores 0.
float CCodeHeurEngine::pfMailHeaderNonASCIIChars(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const HeadersMap* map = eml->GetHeadersMap();
  float result = boolean(map && anyHeader(*map, [](const ascommon::sstring& name, const CHeader& header) {
                           return !isExtensionHeader(name) && hasHighByte(bytesOf(header.m_strValueRaw));
                         }));
  storeInt(feature, static_cast<int32_t>(result), HEUR_HERE);
  return result;
}

// Measures the share of special bytes in the message's decoded subject. In a 9-byte subject 3
// special bytes hit (0.33) and 2 do not (0.22); shorter subjects never hit.
float CCodeHeurEngine::pfMailSubjectSpecialChars(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  const CHeader* subject = findHeader(eml->GetHeadersMap(), headerKey<"SUBJECT">());
  if (!subject) return 0.0f;
  std::string_view text = bytesOf(subject->m_strValueDecoded);
  if (text.size() < kSpecialMinLength) return 0.0f;
  size_t special = 0;
  for (char c : text)
    if (kSpecialChars.find(c) != std::string_view::npos) ++special;
  // The minimum length checked above also rules out a division by zero. Exactly 3 in 10 hits: as a
  // float the share is about 0.30000001, which is still above 0.3 once widened to double. Changing
  // the types could move that border.
  float share = static_cast<float>(special) / static_cast<float>(text.size());
  return boolean(static_cast<double>(share) >= kSpecialShare);
}

float CCodeHeurEngine::pfMailContentTypeNonASCIIChars(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  // One part with a high byte in its raw Content-Type is enough; parts without that header are
  // passed over.
  return boolean(anyPart(eml, [](const CPart& part) {
    const CHeader* type = partHeader(part, headerKey<"CONTENT-TYPE">());
    return type && hasHighByte(bytesOf(type->m_strValueRaw));
  }));
}

float CCodeHeurEngine::pfMailContentTypeDispNChars(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return boolean(anyPart(eml, [](const CPart& part) {
    return anyLongHeader(part, {"CONTENT-TYPE", "CONTENT-DISPOSITION"});
  }));
}

// Reads the SUBJECT entries in the parts' header maps, not the message's map that
// pfMailSubjectSpecialChars uses.
float CCodeHeurEngine::pfMailSubjectNChars(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return boolean(anyPart(eml, [](const CPart& part) { return anyLongHeader(part, {"SUBJECT"}); }));
}

float CCodeHeurEngine::pfMailSubjectCurrencySymbol(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return boolean(anyPart(eml, subjectHasCurrency));
}

float CCodeHeurEngine::pfMailFromNChars(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return boolean(anyPart(eml, [](const CPart& part) { return anyLongHeader(part, {"FROM"}); }));
}

float CCodeHeurEngine::pfMailHeaderNChars(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  // The container is tested here although anyPart does so too: without it the rule returns before
  // storing, whereas a container without a part list stores 0.
  if (!eml || !eml->GetParts()) return 0.0f;
  float result = boolean(anyPart(eml, [](const CPart& part) {
    return anyLongHeader(part, {"CONTENT-TRANSFER-ENCODING", "CONTENT-DESCRIPTION", "MIME-VERSION", "DATE",
                                "REPLY-TO", "MESSAGE-ID", "RETURN-PATH"});
  }));
  storeInt(feature, static_cast<int32_t>(result), HEUR_HERE);
  return result;
}

// One text/html part with a tag decides against; a message without any
// text/html part has no hit.
float CCodeHeurEngine::pfHtmlNoTag(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  float result = 0.0f;
  // anyPart serves as a loop here and its result is dropped. Returning false moves on to the next
  // part, returning true stops. HTML parts with 0 and then 5 tags set the result to 1.0, then to
  // 0.0, and end the walk.
  anyPart(eml, [&result](const CPart& part) {
    if (!part.m_pBody || part.m_pBody->getType() != nsEmlComponents::PART_TYPE_HTML) return false;
    // The cast is unchecked and depends on the type test just before it.
    const auto* html = static_cast<const nsEmlComponents::CPartBodyTextHtml*>(part.m_pBody);
    result = html->m_uTraceTags == 0 ? 1.0f : 0.0f;
    return html->m_uTraceTags != 0;
  });
  return result;
}

namespace {
constexpr RuleBinding kRules[] = {
    HEUR_BIND(H_MAIL_HEADER_NON_ASCII_CHARS, pfMailHeaderNonASCIIChars),
    HEUR_BIND(H_MAIL_SUBJECT_SPECIAL_CHARS, pfMailSubjectSpecialChars),
    HEUR_BIND(H_MAIL_CONTENT_TYPE_NON_ASCII_CHARS, pfMailContentTypeNonASCIIChars),
    HEUR_BIND(H_MAIL_CONTENT_TYPE_DISP_N_CHARS, pfMailContentTypeDispNChars),
    HEUR_BIND(H_MAIL_SUBJECT_N_CHARS, pfMailSubjectNChars),
    HEUR_BIND(H_MAIL_HEADER_SUBJ_CURRENCY_SYMBOL, pfMailSubjectCurrencySymbol),
    HEUR_BIND(H_MAIL_FROM_N_CHARS, pfMailFromNChars),
    HEUR_BIND(H_MAIL_HEADER_N_CHARS, pfMailHeaderNChars),
    HEUR_BIND(H_HTML_NO_TAG, pfHtmlNoTag),
};
}  // namespace

// constinit makes the build fail if this needed run-time initialisation, so the table can be read
// while other files' globals are still being set up. The span does not own kRules, which has
// static storage and outlives it.
constinit const std::span<const RuleBinding> codeheur::kHeaderCharsRules{kRules};
