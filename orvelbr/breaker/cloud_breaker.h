// "Eml Cloud Breaker": breaks an item to the level a filter needs (headers;
// headers and body; with signatures), clears and commits it.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/array.h"
#include "common/module_base.h"
#include "common/sstring.h"
#include "common/string_conversion.h"
#include "engines/htmlparser/header_breaker.h"
#include "engines/htmlparser/part.h"

class CFiprEngine;
class CLibScanlo;
class FuzzyEngine;
class IMessagePacker;
namespace pattlib {
struct SLibrary;
}
namespace nsEmlComponents {
class CPartsBreaker;
}
namespace nsBreakerStructs {
class CPartsContainer;
}

namespace nsEmlModules {

class CAEmlStream;

// Module-wide data of the breaker. The engines of the classifier,
// extraction, phone and coin steps join it with their own code.
struct SCloudBreakerSharedData : ascommon::CHostAllocated {
  SCloudBreakerSharedData() : converter(false) {}
  ~SCloudBreakerSharedData();

  ascommon::sstring dataPath;
  ascommon::sstring libsPath;
  ascommon::CStringConversion converter;
  ascommon::sstring extraReceivedHeader;
  FuzzyEngine* fuzzy = nullptr;
  CFiprEngine* fingerprints = nullptr;
  int32_t encodedImageMaxSize = 0;
  CLibScanlo* ocr = nullptr;
  int32_t maxPartsCount = 20;
  int32_t encodedBinaryPartMaxSize = 0x80000;
  int32_t maxHitsPerRegex = 10;
  int32_t regexMaxBufferSize = 102400;
  pattlib::SLibrary* regexLibrary = nullptr;
  pattlib::SLibrary* previousRegexLibrary = nullptr;
};

// The parts of one body step, breadth first, with the packer of the stream.
struct SPartsWorkList {
  ascommon::CArray<nsEmlComponents::CPart*, 64> parts;
  IMessagePacker* packer = nullptr;
  nsBreakerStructs::CPartsContainer* container = nullptr;
  CEmlItem* item = nullptr;
};

class CCloudBreaker final : public CABreaker {
 public:
  explicit CCloudBreaker(const ascommon::sstring& name);
  ~CCloudBreaker() override;

  ORVEL_MODULE_SLOTS;

  uint8_t GetCurrentBreaker() override;
  int32_t Break(uint64_t session, uint8_t level, CEmlItem* item) override;
  int32_t ClearBreak(uint64_t session, uint8_t level, CEmlItem* item) override;
  int32_t Commit(uint64_t session, uint8_t level, CEmlItem* item) override;
  int32_t Rebreak(uint64_t session, uint8_t level, CEmlItem* item) override;

  nsEmlComponents::CPartsBreaker* partsBreaker() { return m_pPartsBreaker; }
  nsEmlComponents::CHeaderBreaker* headerBreaker() { return m_pHeaderBreaker; }
  SCloudBreakerSharedData* shared() { return static_cast<SCloudBreakerSharedData*>(m_sharedData); }

  // Leaf selection over a work list whose first part is the root: every
  // part with children is kept, leaves are taken one per content type
  // first, then text/html, text/plain and the rest; the others are freed.
  static int32_t _removeExtraParts(ascommon::CArray<nsEmlComponents::CPart*, 64>& parts, int32_t maxPartsCount);

 private:
  int32_t initSharedData();

  int32_t _breakEmlHeaders(uint64_t session, CEmlItem* item);
  int32_t _breakEmlBodyThin(CEmlItem* item);
  int32_t _breakEmlBodySign(CEmlItem* item);
  int32_t _setRootPartHeaders(CEmlItem* item, nsEmlComponents::CPart* root);
  int32_t _preprocessParts(SPartsWorkList& work);
  int32_t _breakPartHeaders(nsEmlComponents::CPart* part);
  int32_t _breakParts(SPartsWorkList& work, Json::Value& attachments);
  int32_t _unbreakHeaders(uint64_t session, CEmlItem* item);

  static CAEmlStream* _getEmlStream(CEmlItem* item);
  static int32_t _getEmlHeadersMap(CEmlItem* item, nsEmlComponents::HeaderMap** out);
  static int32_t _getEmlHeadersArray(CEmlItem* item, nsEmlComponents::HeaderArray** out);
  static int32_t _getPartsContainer(CEmlItem* item, nsBreakerStructs::CPartsContainer** out);
  static nsEmlComponents::CHeader* _getHeader(CEmlItem* item, const char* name);

  // The level last applied to any item; items are broken on many host
  // threads at once.
  std::atomic<uint8_t> m_currentLevel{BREAK_NONE};
  nsEmlComponents::CHeaderBreaker* m_pHeaderBreaker = nullptr;
  nsEmlComponents::CPartsBreaker* m_pPartsBreaker = nullptr;
};

}  // namespace nsEmlModules
