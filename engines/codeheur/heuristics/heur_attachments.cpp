// Attachment rules: an empty binary part, a double extension that hides an
// archive or a program, and the kinds of attached files (image, not image,
// archive, office document, script or program, PDF, web page), by the file
// name's extension word and by the format the content sniffer named.
//
// The sniffer's table names the formats these rules accept exactly as they
// test them ("ace", "iso", "rtf", "text/rtf", "exe", "lnk", "pdf"), so the
// stored format is compared without translation.
#include <cctype>
#include <span>
#include <string_view>
#include <vector>

#include "common/host_alloc.h"
#include "common/stowkit_api.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/body_support.h"
#include "engines/codeheur/heuristics/bodyheur.h"
#include "engines/codeheur/heuristics/message_memo.h"
#include "engines/htmlparser/header.h"

using namespace bodyheur;
using nsEmlComponents::CPart;

namespace {

constexpr unsigned int kImage = 0x2, kArchive = 0x4, kOffice = 0x8, kScript = 0x10;
constexpr unsigned int kPdfMask = 0x40000001u, kHtmlMask = 0x20000020u;
constexpr unsigned int kCarrier = 0x80000000u, kInnerKinds = 0x2B, kOuterKinds = 0x14;

constexpr std::string_view kPdfTypes[] = {"text/pdf", "text/x-pdf", "application/pdf", "application/x-pdf",
                                          "application/vnd.pdf"};

bool oneOf(std::string_view value, std::initializer_list<std::string_view> accepted) {
  for (std::string_view a : accepted)
    if (value == a) return true;
  return false;
}

// "r" and two digits: a volume of a split archive.
bool isSplitVolume(std::string_view e) {
  return e.size() == 3 && e[0] == 'r' && std::isdigit(static_cast<unsigned char>(e[1])) &&
         std::isdigit(static_cast<unsigned char>(e[2]));
}

// What the attachment rules test of one part: its file name's extension
// word, the sniffed format and the Content-Type. Every rule of the family
// reads every part, so each part is read once per message.
struct PartFacts {
  bool named = false;         // the file name is not empty
  bool hasExtension = false;  // it holds a "."
  const unsigned int* word = nullptr;  // the last extension's word, null when not in the table
  bool splitVolume = false;   // the last extension names a split-archive volume
  bool dotArchive = false;    // an inner extension of a program or document before an archive's
  bool pdfType = false;       // the Content-Type is one of the PDF types
  ascommon::sstring format;   // the sniffed format, lower-cased
};

bool dotArchive(const CCodeHeurEngine& engine, std::string_view full) {
  const size_t dot = full.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view rest = full.substr(0, dot), outer = full.substr(dot + 1);
  const size_t innerDot = rest.rfind('.');
  if (rest.empty() || innerDot == std::string_view::npos) return false;
  const std::string_view inner = rest.substr(innerDot + 1);
  const unsigned int* innerWord = engine.extensionCategory(ascommon::sstring(inner.data(), inner.size()));
  const unsigned int* outerWord = engine.extensionCategory(ascommon::sstring(outer.data(), outer.size()));
  return innerWord && outerWord && (*innerWord & kInnerKinds) && (*innerWord & kCarrier) &&
         (*outerWord & kOuterKinds) && (*outerWord & kCarrier);
}

PartFacts factsOf(const CCodeHeurEngine& engine, const CPart* part) {
  PartFacts out;
  const ascommon::sstring name = attachmentName(part);
  const std::string_view full = cView(name);
  out.named = !full.empty();
  std::string_view extension;
  if (lastExtension(full, extension)) {
    out.hasExtension = true;
    out.word = engine.extensionCategory(ascommon::sstring(extension.data(), extension.size()));
    out.splitVolume = isSplitVolume(extension);
  }
  out.dotArchive = dotArchive(engine, full);
  if (const auto* type = partHeader<nsEmlComponents::CHeaderContentType>(part, codeheur::headerKey<"CONTENT-TYPE">())) {
    const ascommon::sstring mime = lowered(type->m_strType);
    for (std::string_view accepted : kPdfTypes)
      if (cView(mime) == accepted) out.pdfType = true;
  }
  if (part->m_pBody) out.format = lowered(part->m_pBody->m_mbsFormat);
  return out;
}

// The facts of the context's present parts, in order, kept in the
// context's memo.
struct AttachmentFacts : codeheur::MemoSection {
  std::vector<PartFacts, ascommon::host_allocator<PartFacts>> facts;
};

void fill(AttachmentFacts& out, const CCodeHeurEngine& engine, const nsBreakerStructs::CPartsArray& parts) {
  for (uint64_t i = 0; i < parts.getSize(); ++i)
    if (const CPart* part = parts.getAt(i)) out.facts.push_back(factsOf(engine, part));
}

// Whether test(facts) holds for some present part.
template <class Test>
float anyPart(const CCodeHeurEngine& engine, CEmlContextInterface* eml, Test test) {
  const nsBreakerStructs::CPartsArray* parts = allParts(eml);
  if (!parts) return 0.0f;
  AttachmentFacts local;
  const AttachmentFacts& memo = codeheur::memoSection(eml, engine, codeheur::MemoSlot::kAttachments, local,
                                                      [&](AttachmentFacts& out) { fill(out, engine, *parts); });
  for (const PartFacts& facts : memo.facts)
    if (test(facts)) return 1.0f;
  return 0.0f;
}

bool hasBit(const PartFacts& f, unsigned int bit) { return f.word && (*f.word & bit) != 0; }
bool hasMask(const PartFacts& f, unsigned int mask) { return f.word && (*f.word & mask) == mask; }

}  // namespace

float CCodeHeurEngine::pfMailBodyHasEmptyAttachement(void*, void* context, CAFeature* feature) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  int32_t result = 0;
  if (!eml->GetParts()) {
    AS_TRACE(AS_TRACE_INFO, "invalid parts\n");
  } else if (const auto* parts = allParts(eml)) {
    for (uint64_t i = 0; i < parts->getSize(); ++i) {
      const CPart* part = parts->getAt(i);
      if (!part || !part->m_pBody || part->m_pBody->getType() != nsEmlComponents::PART_TYPE_BINARY) continue;
      const int32_t size = part->m_pMimeNode ? part->m_pMimeNode->GetBody(nullptr, 0, stowkit::kBodyDecoded) : -1;
      if (size == 0 && static_cast<int32_t>(part->m_uChildCount) <= 0) result = 1;
    }
  }
  codeheur::storeInt(feature, result, HEUR_HERE);
  return static_cast<float>(result);
}

float CCodeHeurEngine::FileDotArchive(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return anyPart(*this, eml, [](const PartFacts& f) { return f.dotArchive; });
}

float CCodeHeurEngine::CTAttachedImage(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return anyPart(*this, eml, [](const PartFacts& f) { return hasBit(f, kImage); });
}

float CCodeHeurEngine::CTHasAttachment(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return anyPart(*this, eml, [](const PartFacts& f) { return f.hasExtension && !hasBit(f, kImage); });
}

float CCodeHeurEngine::CTAttachedArchive(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return anyPart(*this, eml, [](const PartFacts& f) {
    if (f.named) {
      if (!f.hasExtension) return false;  // a name without "." is not sniffed
      if (hasBit(f, kArchive) || f.splitVolume) return true;
    }
    return oneOf(cView(f.format), {"ace", "iso"});
  });
}

float CCodeHeurEngine::CTAttachedOffice(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return anyPart(*this, eml,
                 [](const PartFacts& f) { return hasBit(f, kOffice) || oneOf(cView(f.format), {"rtf", "text/rtf"}); });
}

float CCodeHeurEngine::CTAttachedScript(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return anyPart(*this, eml,
                 [](const PartFacts& f) { return hasBit(f, kScript) || oneOf(cView(f.format), {"exe", "lnk"}); });
}

float CCodeHeurEngine::CTAttachedPDF(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return anyPart(*this, eml,
                 [](const PartFacts& f) { return hasMask(f, kPdfMask) || f.pdfType || cView(f.format) == "pdf"; });
}

float CCodeHeurEngine::CTAttachedHTML(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return anyPart(*this, eml, [](const PartFacts& f) { return hasMask(f, kHtmlMask); });
}

namespace codeheur {

constexpr RuleBinding kAttachmentRuleArray[] = {
    HEUR_BIND(H_MAIL_HAS_EMPTY_ATTACHMENT, pfMailBodyHasEmptyAttachement),
    HEUR_BIND(H_CT_FILE_DOT_ARCHIVE, FileDotArchive),
    HEUR_BIND(H_CT_ATTACHED_IMAGE, CTAttachedImage),
    HEUR_BIND(H_CT_HAS_ATTACHMENT, CTHasAttachment),
    HEUR_BIND(H_CT_ATTACHED_ARCHIVE, CTAttachedArchive),
    HEUR_BIND(H_CT_ATTACHED_OFFICE, CTAttachedOffice),
    HEUR_BIND(H_CT_ATTACHED_SCRIPT, CTAttachedScript),
    HEUR_BIND(H_CT_ATTACHED_PDF, CTAttachedPDF),
    HEUR_BIND(H_CT_ATTACHED_HTML, CTAttachedHTML),
};
const std::span<const RuleBinding> kAttachmentRules{kAttachmentRuleArray};

}  // namespace codeheur
