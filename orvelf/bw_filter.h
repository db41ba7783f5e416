// "Eml Blacklist/Whitelist Filter": the per-session black and white lists.
#pragma once

#include "common/module_base.h"
#include "common/shared_locker.h"
#include "common/string_conversion.h"
#include "engines/matchinglist/matching_list.h"

namespace nsEmlModules {

struct SBWSharedData : ascommon::CHostAllocated {
  pattlib::SLibrary* regexLibrary = nullptr;
  ascommon::CStringConversion conversion{false};
  ascommon::sstring regexFolder{""};
  ascommon::sstring unicodeFolder{""};
};

struct SBWSessionData : ascommon::CHostAllocated {
  CMatchingList blackList;
  CMatchingList whiteList;
  ascommon::shared_locker lock;  // shared to match, count and export; exclusive to change
};

class CBWFilter final : public CAFilter {
 public:
  explicit CBWFilter(const ascommon::sstring& name);
  ~CBWFilter() override;

  ORVEL_MODULE_SLOTS;

  ORVEL_FILTER_SLOTS;

  // Loads the wide expressions stored under id into list.
  static void LoadList(BBInt* box, uint32_t id, CMatchingList& list);

 private:
  void processEntity(SBWSessionData& data, CEmlItem* item, uint32_t verb);
  void processCommand(SBWSessionData& data, uint32_t command, BBInt* box);
};

}  // namespace nsEmlModules
