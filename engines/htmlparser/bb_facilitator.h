// A short-lived view of one item's property store for the filters: the
// header map, the parts container, the most used headers and the texts of
// the text parts, read once by init. It owns only its arrays; everything
// they point to belongs to the item.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/bbint.h"
#include "common/sstring.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/part.h"
#include "engines/htmlparser/parts_container.h"

namespace nsEmlComponents {

class CBBFacilitator {
 public:
  using AddressArray = CHeaderAddress::AddressList;

  explicit CBBFacilitator(BBInt* store) : m_pBBObject(store) {}
  CBBFacilitator(const CBBFacilitator&) = delete;
  CBBFacilitator& operator=(const CBBFacilitator&) = delete;

  // 0; -3 when a typed parts array cannot be had; -10 when an array cannot grow.
  int32_t init();

  BBInt* getBBObject() const { return m_pBBObject; }
  ascommon::CMap<ascommon::sstring, CHeader*>* getHeadersMap() const { return m_pHeadersMap; }
  nsBreakerStructs::CPartsContainer* getPartsContainer() const { return m_pPartsContainer; }
  const ascommon::sstring* getSubject() const { return m_pSubject; }
  const AddressArray* getFromAddresses() const { return m_pFromAddresses; }
  const AddressArray* getToAddresses() const { return m_pToAddresses; }
  CHeader* getReceivedHeader() const { return m_pReceivedHeader; }
  const ascommon::CArray<const char*, 64>* getTextPlainTexts() const { return &m_arrTextPlainTexts; }
  const ascommon::CArray<const char*, 64>* getTextHtmlTexts() const { return &m_arrTextHtmlTexts; }
  const ascommon::CArray<const ascommon::sstring*, 64>* getTextHtmlRawTexts() const { return &m_arrTextHtmlRawTexts; }
  const ascommon::CArray<const CPartBodyTextPlain*, 64>* getTextPlainBodies() const { return &m_arrTextPlainBodies; }
  const ascommon::CArray<const CPartBodyTextHtml*, 64>* getTextHtmlBodies() const { return &m_arrTextHtmlBodies; }

  // Asked of the store at each call; null when absent.
  const ascommon::sstring* getFromDomain() const;
  const BBStringList* getUrls() const;
  const BBStringList* getUrlDomains() const;
  const BBStringList* getImageUrlDomains() const;
  const ascommon::sstring* getExtractedValues() const;

  // The header of that name (looked up upper-cased), or null. error: -400
  // without a header map, -10 when the name cannot be copied, else 0.
  CHeader* getHeader(const char* name, int32_t* error) const;
  // As getHeader; a header that is not an address header gives null, -401.
  CHeaderAddress* getAddressHeader(const char* name, int32_t* error) const;

 private:
  int32_t readTexts();

  BBInt* m_pBBObject;
  ascommon::CMap<ascommon::sstring, CHeader*>* m_pHeadersMap = nullptr;
  nsBreakerStructs::CPartsContainer* m_pPartsContainer = nullptr;
  const ascommon::sstring* m_pSubject = nullptr;
  const AddressArray* m_pFromAddresses = nullptr;
  const AddressArray* m_pToAddresses = nullptr;
  CHeader* m_pReceivedHeader = nullptr;
  ascommon::CArray<const char*, 64> m_arrTextPlainTexts;
  ascommon::CArray<const char*, 64> m_arrTextHtmlTexts;
  ascommon::CArray<const ascommon::sstring*, 64> m_arrTextHtmlRawTexts;
  ascommon::CArray<const CPartBodyTextPlain*, 64> m_arrTextPlainBodies;
  ascommon::CArray<const CPartBodyTextHtml*, 64> m_arrTextHtmlBodies;
};

}  // namespace nsEmlComponents
