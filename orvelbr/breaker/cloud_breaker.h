// "Eml Cloud Breaker": breaks an item to the level a filter needs (headers;
// headers and body; with signatures), clears and commits it.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/array.h"
#include "common/module_base.h"
#include "common/sstring.h"
#include "common/string_conversion.h"
#include "engines/clouddata/breaking_regex.h"
#include "engines/htmlparser/header_breaker.h"
#include "engines/htmlparser/part.h"

class CCategoryClassifierEngine;
class CFiprEngine;
class CLibScanlo;
class FuzzyEngine;
class CPhoneQQNormalizer;
class CCryptoNormalizer;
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

// Module-wide data of the breaker: the converter, the limits and the
// engines the breaking sequence feeds.
struct SCloudBreakerSharedData : ascommon::CHostAllocated {
  SCloudBreakerSharedData() : converter(false) {}
  ~SCloudBreakerSharedData();

  ascommon::sstring dataPath;
  ascommon::sstring libsPath;
  ascommon::CStringConversion converter;
  ascommon::sstring extraReceivedHeader;
  FuzzyEngine* fuzzy = nullptr;
  CFiprEngine* fingerprints = nullptr;
  CCategoryClassifierEngine* classifier = nullptr;
  int32_t encodedImageMaxSize = 0;
  CLibScanlo* ocr = nullptr;
  int32_t maxPartsCount = 20;
  int32_t encodedBinaryPartMaxSize = 0x80000;
  int32_t maxHitsPerRegex = 10;
  int32_t regexMaxBufferSize = 102400;
  CBreakingRegexList* extractRegexes = nullptr;  // "asextract.ini", owned with its records
  pattlib::SLibrary* regexLibrary = nullptr;
  pattlib::SLibrary* previousRegexLibrary = nullptr;
  CPhoneQQNormalizer* phoneQQ = nullptr;
  CCryptoNormalizer* crypto = nullptr;

  // Releases every extraction record (its compiled expression through
  // library when given, else through its own destructor) and empties the list.
  void releaseExtractRegexes(pattlib::SLibrary* library);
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

  // Deletes the item's parts container (and with it every part and the root
  // part's headers, so 20001 and 20003 go when they point into it) and
  // removes 20002: 0, or -502 when 20002 holds an object of another class
  // (not deleted, but removed).
  int32_t _unbreakParts(uint64_t session, CEmlItem* item);

  // Loads the regex library (again when reloadLibrary, the old one kept as
  // the previous library) and the named extraction expressions of the data
  // file into the shared data's list, which is emptied first. Grammar: a
  // line "[name:flag:...]" opens a section (flag "s": case-sensitive; the
  // last byte of the line, meant to be "]", is dropped); each later line of
  // 3 bytes or more (line end included) not starting with "[" is one PCRE2
  // pattern whose group (?<name>...) is extracted; shorter lines and lines
  // before the first section are skipped; lines are read in pieces of at
  // most 4,095 bytes. A section name of 64 bytes or more is refused, and a
  // section without expression lines is reported; loading goes on after both.
  // 0 (also for a missing or unreadable file); -50 for a null folder or
  // shared data, or when a section was refused or empty; -2 when memory runs
  // out or the library cannot be loaded.
  static int32_t LoadExtractRegexes(const char* regexLibraryFolder, const ascommon::sstring& dataFilePath,
                                    SCloudBreakerSharedData* shared, bool reloadLibrary);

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
