// Texts a sender controls that seldom coincide in ordinary mail: the
// subject against an attachment's name, the From display name and the plain
// text; the From display name against an attachment's name; the QQ numbers
// found in the message against the Cc and To local parts.
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/json_compat.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/header_access.h"
#include "engines/codeheur/heuristics/header_families.h"

using namespace codeheur;
using nsEmlComponents::CHeader;
using nsEmlComponents::CHeaderAddress;
using nsEmlComponents::CPart;

namespace {

// Removed from both sides before a name comparison.
constexpr std::string_view kNameSeparators = " !(),./:;?[]\"\n\r\t\\^_*`{}";
// Catches a slip in the escapes: each of the five escape sequences stands for one character, and a
// lost or doubled backslash would change the length. A hyphen is not in the set, so "a-b" and "ab"
// remain different names.
static_assert(kNameSeparators.size() == 23);

// Drops separators and keeps the other bytes in order: "Inv. (03)" becomes "Inv03". The separators
// are all ASCII, so multi-byte UTF-8 characters pass through unbroken.
std::string withoutSeparators(std::string_view text) {
  std::string out;
  for (char c : text)
    if (kNameSeparators.find(c) == std::string_view::npos) out += c;
  return out;
}

// Folds the letters A to Z only; other bytes must be identical, so accented capitals do not match
// their small forms. The length test comes first and keeps b[i] in range.
bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

// An absent header and an empty subject both give an empty view, which the callers treat as no
// match. The view refers to the header's own text and must not outlive it.
std::string_view subjectOf(const HeadersMap* map) {
  const CHeader* subject = findHeader(map, headerKey<"SUBJECT">());
  return subject ? bytesOf(subject->m_strValueDecoded) : std::string_view();
}

// The display name of the one From address, when that address has an "@".
std::string_view fromNameOf(const HeadersMap* map) {
  const CHeaderAddress* from = findAddressHeader(map, headerKey<"FROM">());
  // No address, or more than one, gives an empty name, since there is then no single sender name
  // to compare.
  if (!from || from->getAddresses().getSize() != 1) return {};
  const FullAddress& only = from->getAddresses().getAt(0);
  if (bytesOf(only.m_strAddress).find('@') == std::string_view::npos) return {};
  return bytesOf(only.m_strName);
}

// Whether some attachment's base name matches text once separators are gone.
bool matchesAttachmentName(CEmlContextInterface* eml, std::string_view text) {
  if (!eml->GetParts() || !eml->GetParts()->getParts()) return false;
  // The wanted text is reduced once, before the loop; each file name is reduced the same way when
  // its turn comes.
  const std::string wanted = withoutSeparators(text);
  const nsBreakerStructs::CPartsArray& parts = *eml->GetParts()->getParts();
  for (uint64_t i = 0; i < parts.getSize(); ++i) {
    const CPart* part = parts.getAt(i);
    if (!part) continue;
    // The lookup gives a pointer to the map's slot, so a part without the header and a slot
    // holding a null header are separate cases.
    CHeader* const* entry = lookupName(part->m_mapHeaders, headerKey<"CONTENT-DISPOSITION">());
    if (!entry) continue;
    if (!*entry) return false;
    // static_cast checks nothing at run time, so the header's type must be confirmed before the
    // cast below.
    if ((*entry)->GetType() != nsEmlComponents::kHeaderContentDisposition) continue;
    const auto* disposition = static_cast<const nsEmlComponents::CHeaderContentDisposition*>(*entry);
    // Parts with another disposition, such as "inline", are passed over even when they carry a
    // file name.
    if (bytesOf(disposition->m_strType) != "attachment") continue;
    std::string_view name = bytesOf(disposition->m_strFilename);
    if (name.empty()) continue;
    size_t dot = name.rfind('.');
    // Cuts the extension at the last dot, but keeps a name whole when its only dot comes first, as
    // in ".profile". "Invoice_2024.pdf" gives "Invoice_2024", then "Invoice2024", which equals the
    // subject "invoice 2024" once that is reduced and case is ignored.
    std::string_view base = dot != std::string_view::npos && dot > 0 ? name.substr(0, dot) : name;
    if (equalNoCase(withoutSeparators(base), wanted)) return true;
  }
  return false;
}

// The lower-cased "raw" strings of the "qq" array; a text that does not
// parse, or members of unexpected kinds, give nothing.
std::set<std::string> qqNumbers(const ascommon::sstring& text) {
  std::set<std::string> numbers;
  Json::Value root;
  try {
    // The root must be an object before it is indexed by name, because JsonCpp does not allow a
    // string key on an array or a plain value. A missing "qq" member then reads as null and fails
    // the array test.
    if (!jsoncompat::parse(text.c_str(), text.length(), root, false) || !root.isObject()) return numbers;
    const Json::Value& qq = root["qq"];
    if (!qq.isArray()) return numbers;
    for (const Json::Value& element : qq) {
      // An element of the wrong form is skipped and the rest are still read: of {"raw":"12345"}
      // and {"raw":7} only the first is taken.
      if (!element.isObject() || !element.isMember("raw") || !element["raw"].isString()) continue;
      ascommon::sstring raw(element["raw"].asCString());
      raw.UTF8_tolower(false);
      // Stored in lower case to agree with localPartIn, which lower-cases the addresses before
      // looking here. The set drops duplicates.
      numbers.insert(std::string(bytesOf(raw)));
    }
  } catch (const std::exception&) {
    // Numbers gathered before the exception are dropped too, so a failure part of the way gives an
    // empty set and not a partial one.
    numbers.clear();
  }
  return numbers;
}

bool localPartIn(const CHeaderAddress* header, const std::set<std::string>& numbers) {
  if (!header) return false;
  const auto& list = header->getAddresses();
  for (uint64_t i = 0; i < list.getSize(); ++i) {
    // Works on a copy, because the lower-casing changes the string in place and the header is
    // const.
    ascommon::sstring address(list.getAt(i).m_strAddress);
    address.UTF8_tolower(false);
    std::string_view text = bytesOf(address);
    size_t at = text.find('@');
    if (at != std::string_view::npos && numbers.count(std::string(text.substr(0, at)))) return true;
  }
  return false;
}

}  // namespace

// The feature argument is unnamed in the rules of this family: nothing is stored in it and the
// returned value is the whole result.
float CCodeHeurEngine::QQEqualToCc(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml || !eml->GetHeadersMap() || !eml->GetFacilitator()) return 0.0f;
  const ascommon::sstring* values = eml->GetFacilitator()->getExtractedValues();
  if (!values || values->isNull()) return 0.0f;
  std::set<std::string> numbers = qqNumbers(*values);
  // With no numbers no local part could match, so the headers are not looked up.
  if (numbers.empty()) return 0.0f;
  const HeadersMap* map = eml->GetHeadersMap();
  // Cc is tried first, and To only when Cc gave no match; one matching address in either is
  // enough.
  return localPartIn(findAddressHeader(map, headerKey<"CC">()), numbers) ||
                 localPartIn(findAddressHeader(map, headerKey<"TO">()), numbers)
             ? 1.0f
             : 0.0f;
}

float CCodeHeurEngine::SubjectEqualAttachmentName(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  std::string_view subject = subjectOf(eml->GetHeadersMap());
  // The test for an empty subject keeps a message without one from being compared with file names
  // at all.
  return !subject.empty() && matchesAttachmentName(eml, subject) ? 1.0f : 0.0f;
}

float CCodeHeurEngine::SubjectEqualFromName(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  std::string_view subject = subjectOf(eml->GetHeadersMap());
  std::string_view name = fromNameOf(eml->GetHeadersMap());
  // Separators are kept in this comparison, unlike the one with attachment names: "Ann Lee" equals
  // "ann lee" but not "ann.lee".
  return !subject.empty() && !name.empty() && equalNoCase(name, subject) ? 1.0f : 0.0f;
}

float CCodeHeurEngine::SubjectContainedInBody(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml || !eml->GetParts()) return 0.0f;
  std::string_view subject = subjectOf(eml->GetHeadersMap());
  const nsBreakerStructs::CPartsArray* plain = eml->GetParts()->getTextPlainParts();
  // An empty subject must be turned away here, because find() reports an empty text as present in
  // every string.
  if (subject.empty() || !plain) return 0.0f;
  for (uint64_t i = 0; i < plain->getSize(); ++i) {
    const CPart* part = plain->getAt(i);
    // The body type is checked before the static_cast below; parts without a body or with another
    // kind are skipped, and the search goes on.
    if (!part || !part->m_pBody || part->m_pBody->getType() != nsEmlComponents::PART_TYPE_TEXT) continue;
    const auto* body = static_cast<const nsEmlComponents::CPartBodyTextPlain*>(part->m_pBody);
    // This search respects letter case and keeps separators, so the subject must stand in the text
    // byte for byte.
    if (bytesOf(body->m_mbsText).find(subject) != std::string_view::npos) return 1.0f;
  }
  return 0.0f;
}

float CCodeHeurEngine::FromNameEqAttachmentName(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  std::string_view name = fromNameOf(eml->GetHeadersMap());
  // Same comparison as for the subject, with the sender's name as the wanted text.
  return !name.empty() && matchesAttachmentName(eml, name) ? 1.0f : 0.0f;
}

namespace {
// The unnamed namespace keeps this array local, so the same name can be used in another source
// file without a clash.
constexpr RuleBinding kRules[] = {
    HEUR_BIND(H_QQ_EQUAL_TO_CC, QQEqualToCc),
    HEUR_BIND(H_SUBJECT_EQ_ATTACHMENT_NAME, SubjectEqualAttachmentName),
    HEUR_BIND(H_SUBJECT_EQ_FROM_NAME, SubjectEqualFromName),
    HEUR_BIND(H_SUBJECT_CONTAINED_IN_BODY, SubjectContainedInBody),
    HEUR_BIND(H_FROM_NAME_EQ_ATTACHMENT_NAME, FromNameEqAttachmentName),
};
}  // namespace

constinit const std::span<const RuleBinding> codeheur::kNameEqualityRules{kRules};
