#include "engines/htmlparser/bb_facilitator.h"

#include <exception>
#include <string>

#include "common/as_services.h"
#include "common/bb_ids.h"
#include "engines/htmlparser/header_breaker.h"

namespace nsEmlComponents {

namespace {

const CBBFacilitator::AddressArray* addressesOf(CHeader* header) {
  auto* address = dynamic_cast<CHeaderAddress*>(header);
  return address ? &address->getAddresses() : nullptr;
}

}  // namespace

int32_t CBBFacilitator::init() {
  void* headers = m_pBBObject ? m_pBBObject->Get(nsBBItem::EmlHeaders, BB_TYPE_OBJECT, 0, nullptr) : nullptr;
  m_pHeadersMap = static_cast<ascommon::CMap<ascommon::sstring, CHeader*>*>(headers);
  AS_TRACE(AS_TRACE_INFO, "BBObj headers: %p; THeadersMap: %p\n", headers, static_cast<void*>(m_pHeadersMap));
  void* parts = m_pBBObject ? m_pBBObject->Get(nsBBItem::EmlParts, BB_TYPE_OBJECT, 0, nullptr) : nullptr;
  m_pPartsContainer = static_cast<nsBreakerStructs::CPartsContainer*>(parts);
  AS_TRACE(AS_TRACE_INFO, "BBObj parts tree: %p; PartsTree: %p\n", parts, static_cast<void*>(m_pPartsContainer));

  if (m_pHeadersMap) {
    if (CHeader** subject = m_pHeadersMap->lookup(ascommon::sstring("SUBJECT")); subject && *subject)
      m_pSubject = &(*subject)->m_strValueDecoded;
    if (CHeader** from = m_pHeadersMap->lookup(ascommon::sstring("FROM")); from && *from)
      m_pFromAddresses = addressesOf(*from);
    if (CHeader** to = m_pHeadersMap->lookup(ascommon::sstring("TO")); to && *to) m_pToAddresses = addressesOf(*to);
    if (CHeader** received = m_pHeadersMap->lookup(ascommon::sstring("RECEIVED")); received)
      m_pReceivedHeader = *received;
  }
  return m_pPartsContainer ? readTexts() : 0;
}

int32_t CBBFacilitator::readTexts() {
  m_arrTextPlainTexts.removeAll();
  nsBreakerStructs::CPartsArray* plain = m_pPartsContainer->getTextPlainParts();
  if (!plain) return -3;
  for (const CPart* part : *plain) {
    if (!part || !part->m_pBody || part->m_pBody->getType() != PART_TYPE_TEXT) continue;
    auto* body = static_cast<const CPartBodyTextPlain*>(part->m_pBody);
    if (m_arrTextPlainTexts.add(body->m_mbsText.c_str()) != 0 || m_arrTextPlainBodies.add(body) != 0) return -10;
  }
  m_arrTextHtmlTexts.removeAll();
  nsBreakerStructs::CPartsArray* html = m_pPartsContainer->getTextHtmlParts();
  if (!html) return -3;
  for (const CPart* part : *html) {
    if (!part || !part->m_pBody || part->m_pBody->getType() != PART_TYPE_HTML) continue;
    auto* body = static_cast<const CPartBodyTextHtml*>(part->m_pBody);
    if (m_arrTextHtmlTexts.add(body->m_mbsText.c_str()) != 0 || m_arrTextHtmlBodies.add(body) != 0 ||
        m_arrTextHtmlRawTexts.add(&body->m_mbsRaw) != 0)
      return -10;
  }
  return 0;
}

const ascommon::sstring* CBBFacilitator::getFromDomain() const {
  return static_cast<const ascommon::sstring*>(m_pBBObject->Get(nsBBItem::EmlFromDomain, BB_TYPE_TEXT, 1, nullptr));
}
const BBStringList* CBBFacilitator::getUrls() const {
  return static_cast<const BBStringList*>(m_pBBObject->Get(nsBBItem::EmlUrls, BB_TYPE_LIST, 1, nullptr));
}
const BBStringList* CBBFacilitator::getUrlDomains() const {
  return static_cast<const BBStringList*>(m_pBBObject->Get(nsBBItem::EmlUrlDomains, BB_TYPE_LIST, 1, nullptr));
}
const BBStringList* CBBFacilitator::getImageUrlDomains() const {
  return static_cast<const BBStringList*>(m_pBBObject->Get(nsBBItem::EmlImageUrlDomains, BB_TYPE_LIST, 1, nullptr));
}
const ascommon::sstring* CBBFacilitator::getExtractedValues() const {
  return static_cast<const ascommon::sstring*>(
      m_pBBObject->Get(nsBBItem::EmlExtractedValues, BB_TYPE_TEXT, 1, nullptr));
}

CHeader* CBBFacilitator::getHeader(const char* name, int32_t* error) const {
  int32_t code = 0;
  CHeader* found = nullptr;
  if (!m_pHeadersMap) {
    code = -400;
  } else if (name) {
    try {
      std::string upper(name);
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      ascommon::sstring key(upper.c_str());
      if (CHeader** header = m_pHeadersMap->lookup(key)) found = *header;
    } catch (const std::exception&) {
      code = -10;
    }
  }
  if (error) *error = code;
  return found;
}

CHeaderAddress* CBBFacilitator::getAddressHeader(const char* name, int32_t* error) const {
  CHeader* header = getHeader(name, error);
  if (!header) return nullptr;
  if (header->GetType() != kHeaderAddress) {
    if (error) *error = -401;
    return nullptr;
  }
  return static_cast<CHeaderAddress*>(header);
}

}  // namespace nsEmlComponents
