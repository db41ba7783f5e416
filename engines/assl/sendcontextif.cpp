/*
 * Fills a send context from the storages in an item's own store and turns opaque handles back into
 * send contexts. SetStructs finds the headers first and the HTML part second and keeps plain
 * pointers into both, so it has to run before the getters can return anything but null.
 */
#include "engines/assl/sendcontextif.h"

#include "common/as_exceptions.h"
#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/emlitem.h"

namespace {

// The storage of the kind asked for under id, or null (absent or another kind).
template <typename Storage>
Storage* storageOf(BBInt* store, uint32_t id) {
  if (!store) return nullptr;
  auto* object = static_cast<ascommon::CBlackBoxObject*>(store->Get(id, BB_TYPE_OBJECT, 0, nullptr));
  // The static_cast above relies on the entry being a CBlackBoxObject; this dynamic_cast then
  // turns a storage of another type into null.
  return object ? dynamic_cast<Storage*>(object) : nullptr;
}

}  // namespace

void SENDContextInterface::SetStructs(CEmlItem* item) {
  BBInt* store = item ? item->itemBox : nullptr;
  auto* headers = storageOf<nsSendComponents::SendHeadersBlackboxStorage>(store, nsBBItem::EmlSendHeaders);
  if (!headers)
    AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "[SENDContextInterface::SetStructs]Send headers are not initialized!");
  m_pSendHeaders = headers->getHeaders();
  auto* html = storageOf<nsSendComponents::SendHtmlBlackboxStorage>(store, nsBBItem::EmlSendHtmlPart);
  if (!html)
    AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "[SENDContextInterface::SetStructs]Send HTML Part is not initialized!");
  m_pSendHtmlPart = html->getPart();
}

SENDContextInterface* SENDContextInterface::FromHandle(void* handle) {
  return contextOfKind<SENDContextInterface>(handle, CONTEXT_TYPE_SEND);
}

SENDContextInterface* SENDContextInterface::FromHandleChecked(void* handle) {
  if (!handle) AS_THROW(ASException, AS_TRACE_WARNING, "invalid context handle");
  // A non-null handle of another kind does not throw but comes back as null, so callers still have
  // to test the result.
  return FromHandle(handle);
}
