/*
 * Binds an e-mail context to one item's store and serves cached views of it. SetStructs builds an
 * adapter over the store and takes the header map and parts from it; the adapter's presence also
 * marks the store as already loaded. GetExtractedValues reads through that adapter on demand, and
 * the dirty flag goes straight to the item's byte.
 */
#include "engines/assl/emlcontextif.h"

#include <exception>
#include <new>

#include "common/as_exceptions.h"
#include "common/emlitem.h"
#include "common/host_alloc.h"

CEmlContextInterface::~CEmlContextInterface() { _dropFacilitator(); }

void CEmlContextInterface::_dropFacilitator() noexcept {
  if (!m_pFacilitator) return;
  // The object was built by placement new in host memory, so its destructor runs by hand before
  // the block goes back to hostFree.
  m_pFacilitator->~CBBFacilitator();
  ascommon::hostFree(m_pFacilitator);
  m_pFacilitator = nullptr;
}

void CEmlContextInterface::SetStructs(CEmlItem* item) {
  BBInt* store = item ? item->itemBox : nullptr;
  // A null store never matches here, so it always takes the rebuild path.
  if (m_pFacilitator && store && m_pFacilitator->getBBObject() == store) return;
  _dropFacilitator();
  // Flag and value are reset together; otherwise GetExtractedValues would return the previous
  // store's JSON.
  m_bExtractedParsed = false;
  m_jsonExtracted = Json::Value();
  m_pRuleMemo.reset();

  // From the host's allocation, like the rest of the system's objects.
  void* place = ascommon::hostAllocNoThrow(sizeof(nsEmlComponents::CBBFacilitator));
  if (!place) AS_THROW(ASMemException, AS_TRACE_ERROR, "could not alloc facilitator");
  m_pFacilitator = new (place) nsEmlComponents::CBBFacilitator(store);
  m_pFacilitator->init();  // a store it could not read shows below

  m_pHeadersMap = m_pFacilitator->getHeadersMap();
  if (m_pHeadersMap) m_ppSubject = m_pHeadersMap->lookup(ascommon::sstring("SUBJECT"));
  m_pParts = m_pFacilitator->getPartsContainer();
  if (m_pHeadersMap && m_pParts) {
    m_pDirtyFlag = &item->dirty;
    emlproperties::getEmlProperties(store, m_properties);
    return;
  }
  // Dropping the adapter before the throw keeps a retry over the same store from taking the early
  // return above.
  _dropFacilitator();
  AS_THROW(ASException, AS_TRACE_WARNING, "invalid black box - could not get headers and parts!");
}

const Json::Value& CEmlContextInterface::GetExtractedValues() {
  if (m_bExtractedParsed) return m_jsonExtracted;
  // Set before the text is looked up, so an absent or unreadable text is not tried again on every
  // call.
  m_bExtractedParsed = true;
  const ascommon::sstring* text =
      m_pFacilitator && m_pFacilitator->getBBObject() ? m_pFacilitator->getExtractedValues() : nullptr;
  if (!text || !text->c_str() || text->length() == 0) return m_jsonExtracted;
  try {
    jsoncompat::parse(text->c_str(), text->length(), m_jsonExtracted, false);
  } catch (const std::exception&) {
    m_jsonExtracted = Json::Value();  // too deep for the reader: nothing extracted
  }
  return m_jsonExtracted;
}

CEmlContextInterface* CEmlContextInterface::FromHandle(void* handle) {
  return contextOfKind<CEmlContextInterface>(handle, CONTEXT_TYPE_EML);
}

// A non-null handle of another kind does not throw but gives null, so callers still have to test
// the result.
CEmlContextInterface* CEmlContextInterface::FromHandleChecked(void* handle) {
  if (!handle) AS_THROW(ASException, AS_TRACE_WARNING, "invalid context handle");
  return FromHandle(handle);
}

void CEmlContextInterface::SetDirtyFlag(uint8_t value) {
  if (!m_pDirtyFlag) AS_THROW(ASException, AS_TRACE_WARNING, "invalid reference to dirty flag");
  *m_pDirtyFlag = value;
}

uint8_t CEmlContextInterface::GetDirtyFlag() const {
  if (!m_pDirtyFlag) AS_THROW(ASException, AS_TRACE_WARNING, "invalid reference to dirty flag");
  return *m_pDirtyFlag;
}

void CEmlContextInterface::SetResult(const ascommon::sstring& text, float score) {
  m_strResult = text;
  // Score and flag follow only once the text was copied, so a failed first call leaves HasResult
  // false.
  if (m_strResult.getLastError() != 0) return;
  m_fResultScore = score;
  m_bHasResult = true;
}

bool CEmlContextInterface::GetResult(ascommon::sstring& text, float& score) const {
  if (!m_bHasResult) return false;
  text = m_strResult;
  score = m_fResultScore;
  return true;
}
