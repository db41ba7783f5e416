// Part records of a broken message and their bodies. One CPart per MIME
// node; its body kind follows the node's Content-Type and is filled by the
// parts breaker.
#pragma once

#include <cstdint>
#include <vector>

#include "common/array.h"
#include "common/host_alloc.h"
#include "common/json_compat.h"
#include "common/map.h"
#include "common/sstring.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser2/html_parser2.h"
#include "engines/phrasematch/tokenized_text.h"
#include "engines/phrasematch/word_groups_hash.h"
#include "engines/urlparser/url_record.h"

#include "pattlib/pattliblib.h"

class IMimeEntity;
class HTMLPartUrlInfo;

namespace nsEmlComponents {

// Body type codes.
inline constexpr int32_t PART_TYPE_GENERIC = 50;
inline constexpr int32_t PART_TYPE_BINARY = 51;
inline constexpr int32_t PART_TYPE_TEXT = 52;
inline constexpr int32_t PART_TYPE_HTML = 53;
inline constexpr int32_t PART_TYPE_MULTIPART = 54;
inline constexpr int32_t PART_TYPE_HTML_EMO = 55;
inline constexpr int32_t PART_TYPE_EML_ATT = 56;
inline constexpr int32_t PART_TYPE_ARCHIVE = 57;

// "n/a" outside 50..57.
const char* partTypeName(int32_t code);

// Owns its descriptor block through a raw pointer, so copying is deleted: two records with the
// same pointer would both free it in clear(), which the destructor runs.
struct CImageData : public ascommon::CHostAllocated {
  CImageData() = default;
  ~CImageData() { clear(); }
  CImageData(const CImageData&) = delete;
  CImageData& operator=(const CImageData&) = delete;
  // Everything back to empty; the descriptor is freed.
  void clear();
  // Takes a copy of length bytes as the descriptor (the old one is freed).
  // 0, or -2 when memory fails (the record then has none).
  int32_t setDescriptor(const uint8_t* bytes, uint32_t length);

  uint64_t hash = 0;
  uint32_t size = 0;
  ascommon::sstring type;
  uint32_t resX = 0;
  uint32_t resY = 0;
  uint8_t* descriptor = nullptr;  // hostAlloc'd
  uint32_t descriptorLength = 0;
  uint64_t descriptorHash = 0;
  ascommon::sstring info;
  // Position of the image in the parser's image list, set for inline images of HTML parts. Images
  // that were skipped leave gaps, so it need not match the place in m_vecImages.
  uint32_t index = 0;
};

class CPartBody : public ascommon::CHostAllocated {
 public:
  CPartBody() = default;
  virtual ~CPartBody() = default;
  CPartBody(const CPartBody&) = delete;
  CPartBody& operator=(const CPartBody&) = delete;
  virtual int32_t getType() const = 0;
  virtual void clear() = 0;

  ascommon::sstring m_mbsUnused;
  ascommon::sstring m_mbsFormat;
};

class CPartBodyTextPlain : public CPartBody {
 public:
  CPartBodyTextPlain();
  ~CPartBodyTextPlain() override;
  int32_t getType() const override { return PART_TYPE_TEXT; }
  void clear() override { m_vecUrls.clear(); }

  ascommon::sstring m_mbsText;
  ascommon::sstring m_mbslwrText;
  // The breaker builds these maps from the two texts above once they are set. They stay null when
  // there is no regex library or no text, so test before use.
  SPattBuffMap* m_hBuffMapText = nullptr;
  SPattBuffMap* m_hBuffMapLwrText = nullptr;
  pattlib::SLibrary* m_pRegexLib = nullptr;
  ascommon::sstring m_mbsSummary;
  CWordGroupTables m_oWordGroups;
  CTokenizedText m_oTokenizedText;
  urlutils::TUrlVector m_vecUrls;
};

// Inherits the whole text body so that the plain text road can fill it and its cast to
// CPartBodyTextPlain succeeds; getType is what tells the two apart.
class CPartBodyMultipart : public CPartBodyTextPlain {
 public:
  int32_t getType() const override { return PART_TYPE_MULTIPART; }
};

class CPartBodyEmlAtt : public CPartBodyTextPlain {
 public:
  int32_t getType() const override { return PART_TYPE_EML_ATT; }
};

class CPartBodyTextHtml : public CPartBody {
 public:
  CPartBodyTextHtml();
  ~CPartBodyTextHtml() override;
  int32_t getType() const override { return PART_TYPE_HTML; }
  void clear() override;
  virtual int32_t getTypeHtml() const { return PART_TYPE_HTML; }

  // m_mbsText is the interpreted text of the markup, m_mbsRaw the UTF-8 source it came from and
  // m_mbsVisibleText the text the DOM tree gives once styles are applied. Each lwr field is the
  // lower-cased copy of its partner.
  ascommon::sstring m_mbsText;
  ascommon::sstring m_mbslwrText;
  ascommon::sstring m_mbsRaw;
  ascommon::sstring m_mbslwrRaw;
  ascommon::sstring m_mbsVisibleText;
  ascommon::sstring m_mbslwrVisibleText;
  uint8_t m_bHasInvisibleText = 0;
  uint8_t m_bCssStringValue = 0;
  float m_fInvisiblePercent = 0.0f;
  uint64_t m_uCssImageUrls = 0;
  uint64_t m_uCidImages = 0;
  // Three objects that add up text lengths by key: two nodes of length 12 and 5 in pure red give
  // "FF0000": 17 in m_jsonTextColours.
  Json::Value m_jsonTextColours;
  Json::Value m_jsonBackgroundColours;
  Json::Value m_jsonFontSizes;
  // Text URLs found in the whole text beyond those of the visible text: 5 in all with 3 visible
  // gives 2.
  uint32_t m_uHiddenTextUrls = 0;
  uint8_t m_bHasBaseUrl = 0;
  SPattBuffMap* m_hBuffMapText = nullptr;
  SPattBuffMap* m_hBuffMapLwrText = nullptr;
  SPattBuffMap* m_hBuffMapRaw = nullptr;
  SPattBuffMap* m_hBuffMapLwrRaw = nullptr;
  pattlib::SLibrary* m_pRegexLib = nullptr;
  CHTMLParser2 m_oParser2;
  ascommon::sstring m_mbsSummary;
  uint64_t m_uTraceShingles = 0;
  uint32_t m_uTraceTags = 0;
  ascommon::sstring m_mbsMinHash;
  CTokenizedText m_oTokenizedText;
  CWordGroupTables m_oWordGroups;
  HTMLPartUrlInfo* m_pUrlInfo = nullptr;
  std::vector<CImageData*, ascommon::host_allocator<CImageData*>> m_vecImages;
};

class CPartBodyBinary : public CPartBody {
 public:
  int32_t getType() const override { return PART_TYPE_BINARY; }
  void clear() override;

  ascommon::sstring m_mbsContentType;
  ascommon::sstring m_mbsExtra1;
  ascommon::sstring m_mbsExtra2;
  CImageData m_oImage;
  uint8_t m_bIsImage = 0;
};

class CPartBodyArchive : public CPartBody {
 public:
  CPartBodyArchive(uint32_t kind, const ascommon::sstring& contentType)
      : m_uArchiveKind(kind), m_mbsContentType(contentType) {}
  int32_t getType() const override { return PART_TYPE_ARCHIVE; }
  void clear() override { m_uArchiveKind = 0; }
  virtual int32_t getTypeArchive() const { return PART_TYPE_ARCHIVE; }

  uint32_t m_uArchiveKind;
  ascommon::sstring m_mbsContentType;
  ascommon::sstring m_mbsDigest;
  ascommon::sstring m_mbsName;
};

class CPart : public ascommon::CHostAllocated {
 public:
  CPart();
  ~CPart();
  CPart(const CPart&) = delete;
  CPart& operator=(const CPart&) = delete;

  ascommon::CMap<ascommon::sstring, CHeader*> m_mapHeaders;
  ascommon::CArray<CHeader*, 64> m_arrHeaders;
  ascommon::sstring m_mbsHeadersSummary;
  CPartBody* m_pBody = nullptr;
  IMimeEntity* m_pMimeNode = nullptr;
  // Compared as a signed number with the breaking limit, so the default -1 passes any limit.
  int32_t m_iDepth = -1;
  uint32_t m_uChildCount = 0;
  uint8_t m_bSkip = 0;
  Json::Value m_jsonAttachment;
  // The charset the text was converted from, which may be the default or a detected UTF-8 and not
  // what the header declares.
  ascommon::sstring m_mbsCharset;
  ascommon::sstring m_mbsContentType;
  // Conversion code of the text. A partial or failed conversion is recorded here while breakPart
  // can still answer 0.
  int32_t m_iConvResult = 0;
  uint8_t m_bMissingEndBoundary = 0;
  // Any nonzero value keeps text/html off the HTML road; the value 1 sends other types to the
  // plain text road as well.
  uint8_t m_bForceText = 0;
  uint8_t m_bHeaderLimitReached = 0;
  uint8_t m_bXHeadersDropped = 0;
};

}  // namespace nsEmlComponents
