/*
 * Looks up message headers by upper-case name and reads integer properties of an item. A null map,
 * a missing entry or an absent value ends in null or in the caller's preset.
 */
#include "engines/codeheur/heuristics/message_access.h"

namespace codeheur {

nsEmlComponents::CHeader* findHeader(const HeaderMap* headers, const ascommon::sstring& upperName) {
  if (!headers) return nullptr;
  nsEmlComponents::CHeader* const* found = headers->lookup(upperName);
  return found ? *found : nullptr;
}

nsEmlComponents::CHeader* findHeader(const HeaderMap* headers, const HeaderKey& upperName) {
  if (!headers) return nullptr;
  nsEmlComponents::CHeader* const* found = lookupName(*headers, upperName);
  return found ? *found : nullptr;
}

const nsEmlComponents::CHeaderContentType* contentTypeOf(const HeaderMap* headers) {
  // The cast gives null both for a missing entry and for one stored under this name as another
  // header type.
  return dynamic_cast<const nsEmlComponents::CHeaderContentType*>(
      findHeader(headers, codeheur::headerKey<"CONTENT-TYPE">()));
}

int32_t intProperty(const nsEmlComponents::CBBFacilitator* facilitator, uint32_t id, int32_t preset) {
  BBInt* box = facilitator ? facilitator->getBBObject() : nullptr;
  if (!box) return preset;
  const auto* value = static_cast<const int32_t*>(box->Get(id, BB_TYPE_INT, 0, nullptr));
  return value ? *value : preset;
}

}  // namespace codeheur
