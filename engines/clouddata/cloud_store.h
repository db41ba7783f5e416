// Typed access to what the breaking steps left in an item's store for the
// cloud-query writers: the header map (20001), the header array (20003) and
// the parts container (20002), each null when absent or of another class.
// Pointers into the item: used by the item's thread while the item lives.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/blackbox_object.h"
#include "common/map.h"
#include "common/sstring.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/parts_container.h"

namespace CloudUtils {

template <typename T>
T* storedObject(BBInt* store, uint32_t id) {
  void* stored = store ? store->Get(id, BB_TYPE_OBJECT, 0, nullptr) : nullptr;
  return stored ? dynamic_cast<T*>(static_cast<ascommon::CBlackBoxObject*>(stored)) : nullptr;
}

inline ascommon::CMap<ascommon::sstring, nsEmlComponents::CHeader*>* storedHeaderMap(BBInt* store) {
  return storedObject<ascommon::CMap<ascommon::sstring, nsEmlComponents::CHeader*>>(store, nsBBItem::EmlHeaders);
}

inline ascommon::CArray<nsEmlComponents::CHeader*, 64>* storedHeaderArray(BBInt* store) {
  return storedObject<ascommon::CArray<nsEmlComponents::CHeader*, 64>>(store, nsBBItem::EmlHeadersArray);
}

inline nsBreakerStructs::CPartsContainer* storedPartsContainer(BBInt* store) {
  return storedObject<nsBreakerStructs::CPartsContainer>(store, nsBBItem::EmlParts);
}

// The stored string list under id, or null.
inline const BBStringList* storedList(BBInt* store, uint32_t id) {
  return store ? static_cast<const BBStringList*>(store->Get(id, BB_TYPE_LIST, 1, nullptr)) : nullptr;
}

// The store copies the list.
inline int32_t storeList(BBInt* store, uint32_t id, const BBStringList& list) {
  return store->Set(id, BB_TYPE_LIST, 1, &list);
}

inline int32_t storeInt(BBInt* store, uint32_t id, int32_t value) { return store->Set(id, BB_TYPE_INT, 0, value); }

inline int32_t storeByte(BBInt* store, uint32_t id, uint8_t value) {
  return store->Set(id, BB_TYPE_BYTE, 0, static_cast<int>(value));
}

// A NUL-terminated narrow text, copied by the store.
inline int32_t storeText(BBInt* store, uint32_t id, const ascommon::sstring& text) {
  return store->Set(id, BB_TYPE_TEXT, 0, text.c_str() ? text.c_str() : "");
}

}  // namespace CloudUtils
