// Shared steps of the body rule family: typed reads of the item's store
// through the context, the part arrays, the attachment file name and its
// extension word.
//
// Everything here only reads the context and the item; nothing allocates
// beyond one copied name per call, and every walk is linear in what it reads.
// Thread safety: as the context (one context, one thread).
#pragma once

#include <cstdint>
#include <string_view>

#include "common/bbint.h"
#include "common/sstring.h"
#include "engines/assl/emlcontextif.h"
#include "engines/codeheur/heuristics/header_key.h"
#include "engines/htmlparser/part.h"
#include "engines/htmlparser/parts_container.h"

namespace bodyheur {

inline std::string_view view(const ascommon::sstring& text) {
  return text.c_str() ? std::string_view(text.c_str(), text.length()) : std::string_view();
}
// Up to the first NUL, as the C string functions see the text.
inline std::string_view cView(const ascommon::sstring& text) {
  return text.c_str() ? std::string_view(text.c_str()) : std::string_view();
}

// The store of the context's item, or null.
BBInt* store(CEmlContextInterface* eml);
// An integer property into a value preset by the caller; an absent property
// (or no store) leaves the preset.
int32_t intProperty(CEmlContextInterface* eml, uint32_t id, int32_t preset);
// A string-list property, or null.
const BBStringList* listProperty(CEmlContextInterface* eml, uint32_t id);

// The context's part arrays; null for a missing container or array.
nsBreakerStructs::CPartsArray* allParts(CEmlContextInterface* eml);
nsBreakerStructs::CPartsArray* plainParts(CEmlContextInterface* eml);
nsBreakerStructs::CPartsArray* htmlParts(CEmlContextInterface* eml);

// The bodies of an array's entries of that kind, or null.
const nsEmlComponents::CPartBodyTextPlain* plainBody(const nsEmlComponents::CPart* part);
const nsEmlComponents::CPartBodyTextHtml* htmlBody(const nsEmlComponents::CPart* part);

// A header of the part's own map as its kind, or null.
template <class Kind, class Name>
const Kind* partHeader(const nsEmlComponents::CPart* part, const Name& name) {
  if (!part) return nullptr;
  nsEmlComponents::CHeader* const* stored = codeheur::lookupName(part->m_mapHeaders, name);
  return stored && *stored ? dynamic_cast<const Kind*>(*stored) : nullptr;
}

// A copy lower-cased as UTF-8; text that is not valid UTF-8 stays as it is.
ascommon::sstring lowered(const ascommon::sstring& text);

// The part's file name: the Content-Type name, else the Content-Disposition
// file name, lower-cased and cut at its first NUL; empty when it has none.
ascommon::sstring attachmentName(const nsEmlComponents::CPart* part);

// The text after the last "." of a name; false when it holds no ".".
bool lastExtension(std::string_view name, std::string_view& extension);

}  // namespace bodyheur
