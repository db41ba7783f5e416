/*
 * Walks from the context to the message's store, part arrays, bodies and headers, and turns each
 * missing link into null, a preset or an empty string, so a rule tests one result instead of a
 * chain. Both property readers go through store(). attachmentName() passes the name it picks
 * through lowered(), so an extension that lastExtension() then cuts from it can be compared with
 * lower-case words. Pointers and views handed out refer to storage the caller does not own.
 */
#include "engines/codeheur/heuristics/body_support.h"

#include "common/string_utils.h"
#include "engines/htmlparser/bb_facilitator.h"
#include "engines/htmlparser/header.h"

namespace bodyheur {

BBInt* store(CEmlContextInterface* eml) {
  nsEmlComponents::CBBFacilitator* facilitator = eml ? eml->GetFacilitator() : nullptr;
  return facilitator ? facilitator->getBBObject() : nullptr;
}

int32_t intProperty(CEmlContextInterface* eml, uint32_t id, int32_t preset) {
  BBInt* box = store(eml);
  if (!box) return preset;
  // The cast is unchecked, so the type tag given to Get and the type cast to must stay paired. A
  // stored 0 is returned as 0; only a null pointer selects the preset.
  const auto* stored = static_cast<const int32_t*>(box->Get(id, BB_TYPE_INT, 0, nullptr));
  return stored ? *stored : preset;
}

const BBStringList* listProperty(CEmlContextInterface* eml, uint32_t id) {
  BBInt* box = store(eml);
  return box ? static_cast<const BBStringList*>(box->Get(id, BB_TYPE_LIST, 1, nullptr)) : nullptr;
}

nsBreakerStructs::CPartsArray* allParts(CEmlContextInterface* eml) {
  return eml && eml->GetParts() ? eml->GetParts()->getParts() : nullptr;
}
nsBreakerStructs::CPartsArray* plainParts(CEmlContextInterface* eml) {
  return eml && eml->GetParts() ? eml->GetParts()->getTextPlainParts() : nullptr;
}
nsBreakerStructs::CPartsArray* htmlParts(CEmlContextInterface* eml) {
  return eml && eml->GetParts() ? eml->GetParts()->getTextHtmlParts() : nullptr;
}

const nsEmlComponents::CPartBodyTextPlain* plainBody(const nsEmlComponents::CPart* part) {
  return part && part->m_pBody ? dynamic_cast<const nsEmlComponents::CPartBodyTextPlain*>(part->m_pBody) : nullptr;
}
const nsEmlComponents::CPartBodyTextHtml* htmlBody(const nsEmlComponents::CPart* part) {
  return part && part->m_pBody ? dynamic_cast<const nsEmlComponents::CPartBodyTextHtml*>(part->m_pBody) : nullptr;
}

ascommon::sstring lowered(const ascommon::sstring& text) {
  ascommon::sstring result(text);
  if (result.getLastError() != 0 || !result.c_str() || result.length() == 0) return result;
  // ASCII text lowers byte by byte, as the UTF-8 lowering treats it, in the
  // copy itself: no second copy, no block for the lowered form.
  if (ascommon::isAsciiBuffer(result.c_str(), result.length())) {
    ascommon::asciiToLower(result.data(), result.length());
    return result;
  }
  // The lowering runs on another copy, so whatever a failed call leaves in it is dropped and the
  // untouched copy is returned.
  ascommon::sstring folded(result);
  if (folded.UTF8_tolower(true) == 0 && folded.getLastError() == 0) return folded;
  return result;
}

ascommon::sstring attachmentName(const nsEmlComponents::CPart* part) {
  ascommon::sstring name;
  if (const auto* type = partHeader<nsEmlComponents::CHeaderContentType>(part, codeheur::headerKey<"CONTENT-TYPE">()))
    name = type->m_strName;
  // Judged up to the first NUL, so a name that begins with NUL also falls through to the other
  // header.
  if (cView(name).empty()) {
    name = ascommon::sstring();
    if (const auto* disposition =
            partHeader<nsEmlComponents::CHeaderContentDisposition>(part, codeheur::headerKey<"CONTENT-DISPOSITION">()))
      name = disposition->m_strFilename;
  }
  // A view into name, which must stay unchanged until the copy below is made.
  const std::string_view cut = cView(name);
  if (cut.empty()) return ascommon::sstring();
  return lowered(ascommon::sstring(cut.data(), cut.size()));
}

bool lastExtension(std::string_view name, std::string_view& extension) {
  // "a.tar.gz" gives "gz", and "a." gives true with an empty extension. Without a dot the output
  // is left as it was. The result points into the bytes of name.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  extension = name.substr(dot + 1);
  return true;
}

}  // namespace bodyheur
