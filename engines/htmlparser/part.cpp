#include "engines/htmlparser/part.h"

#include <cstring>

#include "engines/urlparser/html_url_info.h"

namespace nsEmlComponents {

namespace {

void releaseMap(pattlib::SLibrary* library, SPattBuffMap*& map) {
  if (map && library) pattlib::deleteBuffMap(library, map);
  map = nullptr;
}

}  // namespace

const char* partTypeName(int32_t code) {
  switch (code) {
    case PART_TYPE_GENERIC: return "generic";
    case PART_TYPE_BINARY: return "binary";
    case PART_TYPE_TEXT: return "text/plain";
    case PART_TYPE_HTML: return "text/html";
    case PART_TYPE_MULTIPART: return "multipart";
    case PART_TYPE_HTML_EMO: return "text/html emo";
    case PART_TYPE_EML_ATT: return "eml/att";
    case PART_TYPE_ARCHIVE: return "archive";
    default: return "n/a";
  }
}

void CImageData::clear() {
  hash = 0;
  size = 0;
  type.clear();
  resX = 0;
  resY = 0;
  if (descriptor) ascommon::hostFree(descriptor);
  descriptor = nullptr;
  descriptorLength = 0;
  descriptorHash = 0;
  info.clear();
}

int32_t CImageData::setDescriptor(const uint8_t* bytes, uint32_t length) {
  if (descriptor) ascommon::hostFree(descriptor);
  descriptor = nullptr;
  descriptorLength = 0;
  if (!bytes || length == 0) return 0;
  descriptor = static_cast<uint8_t*>(ascommon::hostAllocNoThrow(length));
  if (!descriptor) return -2;
  std::memcpy(descriptor, bytes, length);
  descriptorLength = length;
  return 0;
}

CPartBodyTextPlain::CPartBodyTextPlain() = default;

CPartBodyTextPlain::~CPartBodyTextPlain() {
  m_vecUrls.clear();
  m_oTokenizedText.Clear();
  releaseMap(m_pRegexLib, m_hBuffMapText);
  releaseMap(m_pRegexLib, m_hBuffMapLwrText);
}

CPartBodyTextHtml::CPartBodyTextHtml()
    : m_jsonTextColours(Json::objectValue),
      m_jsonBackgroundColours(Json::objectValue),
      m_jsonFontSizes(Json::objectValue) {}

CPartBodyTextHtml::~CPartBodyTextHtml() {
  delete m_pUrlInfo;
  m_pUrlInfo = nullptr;
  for (CImageData* image : m_vecImages) delete image;
  m_vecImages.clear();
  m_oTokenizedText.Clear();
  releaseMap(m_pRegexLib, m_hBuffMapText);
  releaseMap(m_pRegexLib, m_hBuffMapLwrText);
  releaseMap(m_pRegexLib, m_hBuffMapRaw);
  releaseMap(m_pRegexLib, m_hBuffMapLwrRaw);
}

void CPartBodyTextHtml::clear() {
  if (m_pUrlInfo) m_pUrlInfo->clear();
}

void CPartBodyBinary::clear() {
  m_mbsContentType.clear();
  m_mbsExtra1.clear();
  m_mbsExtra2.clear();
  m_oImage.clear();
  m_bIsImage = 0;
}

CPart::CPart() : m_mapHeaders(16) {}

CPart::~CPart() {
  delete m_pBody;
  m_pBody = nullptr;
  using Iterator = ascommon::CMap<ascommon::sstring, CHeader*>::CIterator;
  for (Iterator it(m_mapHeaders); it; it.next()) delete *it.value();
}

}  // namespace nsEmlComponents
