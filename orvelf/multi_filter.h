// "Eml Multipurpose Filter": GTUBE, explicit content, character sets, size
// and Asian/Cyrillic share tests.
#pragma once

#include "common/module_base.h"

namespace nsEmlComponents {
// Declares a message filter whose verbs each run one test, along with the per-session switches and
// limits the tests read. The charset helpers are static: they take the settings as an argument and
// touch no filter state.
class CBBFacilitator;
class CHeader;
}

namespace nsEmlModules {

struct SMultiSessionData : ascommon::CHostAllocated {
  uint8_t sexuallyExplicit = 0;
  uint8_t asianCharsets = 0;
  uint8_t cyrillicCharsets = 0;
  uint8_t excludeJapanese = 0;
  // Share of kana among the Asian characters; above it, and with excludeJapanese set, the text is
  // exempt.
  int32_t japaneseMinPercent = 20;
  // Zero or less turns the size test off.
  int32_t maxFileSize = 0;
  // A share must exceed this to hit.
  int32_t allowedAsianPercent = 100;
  int32_t allowedCyrillicPercent = 100;
};

// Verbs.
enum : uint32_t {
  kVerbGtube = 1804,
  kVerbSexuallyExplicit = 1805,
  kVerbCharsets = 1806,
  kVerbSize = 1807,
  kVerbAsianShare = 1808,
  kVerbCyrillicShare = 1809,
};

class CMultiFilter final : public CAFilter {
 public:
  explicit CMultiFilter(const ascommon::sstring& name);
  ~CMultiFilter() override;

  ORVEL_MODULE_SLOTS;

  ORVEL_FILTER_SLOTS;

  static bool TestCharset(const char* charset, const SMultiSessionData& data, uint8_t& asian);
  static bool CheckCharsetHeaders(ascommon::CMap<ascommon::sstring, nsEmlComponents::CHeader*>* headers,
                                  const SMultiSessionData& data, uint8_t& asian);

 private:
  void runEntity(nsEmlComponents::CBBFacilitator& bb, const SMultiSessionData& data, uint32_t verb);
};

}  // namespace nsEmlModules
