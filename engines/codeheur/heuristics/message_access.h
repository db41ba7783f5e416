// Small reads of a broken message shared by the rule families: part lists,
// body kinds, the Content-Type entry and integer properties of the item.
// Everything here only reads; null inputs give "nothing found".
#pragma once

#include <cstdint>
#include <string_view>

#include "common/bbint.h"
#include "common/map.h"
#include "common/sstring.h"
#include "engines/codeheur/heuristics/header_key.h"
#include "engines/htmlparser/bb_facilitator.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/part.h"
#include "engines/htmlparser/parts_container.h"

namespace codeheur {

using HeaderMap = ascommon::CMap<ascommon::sstring, nsEmlComponents::CHeader*>;

// The bytes of a string (an unset one is empty).
inline std::string_view bytesOf(const ascommon::sstring& s) {
  return s.c_str() ? std::string_view(s.c_str(), s.length()) : std::string_view();
}

// Calls visit(part) for every present part of the list, in order.
template <typename Visit>
void forEachPart(const nsBreakerStructs::CPartsArray* parts, Visit&& visit) {
  if (!parts) return;
  for (const nsEmlComponents::CPart* part : *parts)
    if (part) visit(*part);
}

// The body's type code; 0 for a part without body.
inline int32_t bodyType(const nsEmlComponents::CPart& part) { return part.m_pBody ? part.m_pBody->getType() : 0; }

// The body as a text/plain or text/html body, or null for another kind.
inline const nsEmlComponents::CPartBodyTextPlain* plainBody(const nsEmlComponents::CPart& part) {
  return bodyType(part) == nsEmlComponents::PART_TYPE_TEXT
             ? static_cast<const nsEmlComponents::CPartBodyTextPlain*>(part.m_pBody)
             : nullptr;
}
inline const nsEmlComponents::CPartBodyTextHtml* htmlBody(const nsEmlComponents::CPart& part) {
  return bodyType(part) == nsEmlComponents::PART_TYPE_HTML
             ? dynamic_cast<const nsEmlComponents::CPartBodyTextHtml*>(part.m_pBody)
             : nullptr;
}

// The header of that upper-case name in the map, or null.
nsEmlComponents::CHeader* findHeader(const HeaderMap* headers, const ascommon::sstring& upperName);
nsEmlComponents::CHeader* findHeader(const HeaderMap* headers, const HeaderKey& upperName);
// The "CONTENT-TYPE" entry when it is a Content-Type header, or null.
const nsEmlComponents::CHeaderContentType* contentTypeOf(const HeaderMap* headers);

// A 32-bit integer property of the item, or preset when absent.
int32_t intProperty(const nsEmlComponents::CBBFacilitator* facilitator, uint32_t id, int32_t preset);

}  // namespace codeheur
