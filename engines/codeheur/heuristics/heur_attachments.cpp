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

#include "common/stowkit_api.h"
#include "engines/codeheur/codeheur_engine.h"
#include "engines/codeheur/heuristic_frame.h"
#include "engines/codeheur/heuristics/body_support.h"
#include "engines/codeheur/heuristics/bodyheur.h"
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

// The sniffed format, lower-cased.
ascommon::sstring formatOf(const CPart* part) {
  return part && part->m_pBody ? lowered(part->m_pBody->m_mbsFormat) : ascommon::sstring();
}

template <class Test>
float anyPart(CEmlContextInterface* eml, Test test) {
  const auto* parts = allParts(eml);
  if (!parts) return 0.0f;
  for (uint64_t i = 0; i < parts->getSize(); ++i)
    if (const CPart* part = parts->getAt(i); part && test(part)) return 1.0f;
  return 0.0f;
}

// The word of the extension of the part's file name: false without a name
// or a "."; word null when the extension is not in the table.
struct NameWord {
  bool hasExtension = false;
  std::string extension;
  const unsigned int* word = nullptr;
};

}  // namespace

namespace {

NameWord nameWord(const CCodeHeurEngine& engine, const CPart* part) {
  NameWord out;
  const ascommon::sstring name = attachmentName(part);
  std::string_view extension;
  if (!lastExtension(cView(name), extension)) return out;
  out.hasExtension = true;
  out.extension.assign(extension);
  out.word = engine.extensionCategory(ascommon::sstring(out.extension.data(), out.extension.size()));
  return out;
}

bool hasBit(const NameWord& w, unsigned int bit) { return w.word && (*w.word & bit) != 0; }
bool hasMask(const NameWord& w, unsigned int mask) { return w.word && (*w.word & mask) == mask; }

// "r" and two digits: a volume of a split archive.
bool isSplitVolume(std::string_view e) {
  return e.size() == 3 && e[0] == 'r' && std::isdigit(static_cast<unsigned char>(e[1])) &&
         std::isdigit(static_cast<unsigned char>(e[2]));
}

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
  return anyPart(eml, [&](const CPart* part) {
    const ascommon::sstring name = attachmentName(part);
    const std::string_view full = cView(name);
    const size_t dot = full.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view rest = full.substr(0, dot), outer = full.substr(dot + 1);
    const size_t innerDot = rest.rfind('.');
    if (rest.empty() || innerDot == std::string_view::npos) return false;
    const std::string_view inner = rest.substr(innerDot + 1);
    const unsigned int* innerWord = extensionCategory(ascommon::sstring(inner.data(), inner.size()));
    const unsigned int* outerWord = extensionCategory(ascommon::sstring(outer.data(), outer.size()));
    return innerWord && outerWord && (*innerWord & kInnerKinds) && (*innerWord & kCarrier) &&
           (*outerWord & kOuterKinds) && (*outerWord & kCarrier);
  });
}

float CCodeHeurEngine::CTAttachedImage(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return anyPart(eml, [&](const CPart* part) { return hasBit(nameWord(*this, part), kImage); });
}

float CCodeHeurEngine::CTHasAttachment(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return anyPart(eml, [&](const CPart* part) {
    const NameWord w = nameWord(*this, part);
    return w.hasExtension && !hasBit(w, kImage);
  });
}

float CCodeHeurEngine::CTAttachedArchive(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return anyPart(eml, [&](const CPart* part) {
    if (!cView(attachmentName(part)).empty()) {
      const NameWord w = nameWord(*this, part);
      if (!w.hasExtension) return false;  // a name without "." is not sniffed
      if (hasBit(w, kArchive) || isSplitVolume(w.extension)) return true;
    }
    return oneOf(cView(formatOf(part)), {"ace", "iso"});
  });
}

float CCodeHeurEngine::CTAttachedOffice(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return anyPart(eml, [&](const CPart* part) {
    return hasBit(nameWord(*this, part), kOffice) || oneOf(cView(formatOf(part)), {"rtf", "text/rtf"});
  });
}

float CCodeHeurEngine::CTAttachedScript(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return anyPart(eml, [&](const CPart* part) {
    return hasBit(nameWord(*this, part), kScript) || oneOf(cView(formatOf(part)), {"exe", "lnk"});
  });
}

float CCodeHeurEngine::CTAttachedPDF(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return anyPart(eml, [&](const CPart* part) {
    if (hasMask(nameWord(*this, part), kPdfMask)) return true;
    if (const auto* type = partHeader<nsEmlComponents::CHeaderContentType>(part, "CONTENT-TYPE")) {
      const ascommon::sstring mime = lowered(type->m_strType);
      for (std::string_view accepted : kPdfTypes)
        if (cView(mime) == accepted) return true;
    }
    return cView(formatOf(part)) == "pdf";
  });
}

float CCodeHeurEngine::CTAttachedHTML(void*, void* context, CAFeature*) {
  CEmlContextInterface* eml = codeheur::emlContext(context, HEUR_HERE);
  if (!eml) return 0.0f;
  return anyPart(eml, [&](const CPart* part) { return hasMask(nameWord(*this, part), kHtmlMask); });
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
