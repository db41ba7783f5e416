// A dispatcher manager for the dispatcher's tests: it knows a set of filters
// by display name; running one applies that filter's scripted results to the
// item (or throws), and every call is journalled in order with a short name:
// "multi:1804" for a filter call, "perform:6" for a performer action,
// "cmd:bw:5" for a filter command, "status:<name>" and "forward:<command>".
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/as_exceptions.h"
#include "common/bbint.h"
#include "common/disp_mgr.h"
#include "common/emlitem.h"
#include "common/sstring.h"
#include "common/usstring.h"

namespace orvel_test {

// One property a filter leaves behind.
struct Effect {
  bool output;  // the output store, else the item's own
  uint32_t id;
  uint32_t type;
  int32_t value = 0;
  std::string text;
  std::u16string wide;
};

inline Effect itemByte(uint32_t id, int32_t v = 1) { return {false, id, BB_TYPE_BYTE, v, {}, {}}; }
inline Effect itemInt(uint32_t id, int32_t v) { return {false, id, BB_TYPE_INT, v, {}, {}}; }
inline Effect itemText(uint32_t id, std::string t) { return {false, id, BB_TYPE_TEXT, 0, std::move(t), {}}; }
inline Effect itemWide(uint32_t id, std::u16string w) { return {false, id, BB_TYPE_WTEXT, 0, {}, std::move(w)}; }
inline Effect outInt(uint32_t id, int32_t v) { return {true, id, BB_TYPE_INT, v, {}, {}}; }

enum class Throws { Nothing, SystemException, OtherException };

struct ScriptedFilter {
  std::vector<Effect> effects;
  Throws throws = Throws::Nothing;
  int32_t status = DISPMGR_FILTER_RAN;
  // Times written into the caller's record, one per run (the last repeats);
  // none: the record is left as given.
  std::vector<SFilterTiming> timings;
  size_t runs = 0;
};

// A filter that leaves these properties behind; one that throws.
inline ScriptedFilter leaves(std::vector<Effect> effects) {
  ScriptedFilter f;
  f.effects = std::move(effects);
  return f;
}
inline ScriptedFilter throwing(Throws kind) {
  ScriptedFilter f;
  f.throws = kind;
  return f;
}

inline std::string shortName(const ascommon::sstring* name) {
  static const std::map<std::string, std::string> kShort = {
      {"Eml Multipurpose Filter", "multi"},
      {"Eml Blacklist/Whitelist Filter", "bw"},
      {"Eml RBL Filter", "rbl"},
      {"Eml Scripting Signatures Filter", "sgn"},
      {"Eml Emo SGN Module", "emo"},
      {"Eml Advanced Pattern Matching Filter", "apm"},
      {"Eml URL Filter", "url"},
      {"Eml Advanced Img Filter", "img"},
      {"Eml Spam URI Realtime Block Lists Filter", "surbl"},
      {"Eml RTDA", "rtda"},
      {"Eml RTSR Cloud", "rtsr"},
      {"Eml PERL Module", "perl"},
      {"Eml Extract Module", "extract"},
      {"Eml Content Filtering Module", "cf"},
      {"Eml KNN Filter", "knn"},
  };
  std::string full = name && name->c_str() ? name->c_str() : "";
  auto it = kShort.find(full);
  return it == kShort.end() ? full : it->second;
}

class FakeManager final : public CDispMgr {
 public:
  ~FakeManager() override = default;

  std::map<std::string, ScriptedFilter> filters;  // by display name: the modules the host has
  std::vector<std::string> calls;
  std::vector<bool> timingGiven;  // per filter call: was a timing record passed
  std::function<void(CEmlItem*, uint32_t)> onPerform;

  // The journal joined by blanks.
  std::string journal() const {
    std::string all;
    for (const auto& c : calls) all += (all.empty() ? "" : " ") + c;
    return all;
  }

  int32_t PassToFilter(uint64_t, const ascommon::sstring* name, CEmlItem* item, uint32_t verb,
                       SFilterTiming* timing) override {
    calls.push_back(shortName(name) + ":" + std::to_string(verb));
    timingGiven.push_back(timing != nullptr);
    auto it = filters.find(name && name->c_str() ? name->c_str() : "");
    if (it == filters.end()) return DISPMGR_FILTER_NOT_FOUND;
    ScriptedFilter& f = it->second;
    if (f.status != DISPMGR_FILTER_RAN) return f.status;
    for (const Effect& e : f.effects) apply(item, e);
    if (f.throws == Throws::SystemException) throw ASException("%s refused", shortName(name).c_str());
    if (f.throws == Throws::OtherException) throw std::runtime_error("not one of ours");
    if (timing && !f.timings.empty()) *timing = f.timings[std::min(f.runs, f.timings.size() - 1)];
    ++f.runs;
    return DISPMGR_FILTER_RAN;
  }

  int32_t PassToPerformer(uint64_t, const ascommon::sstring*, CEmlItem* item, uint32_t action) override {
    calls.push_back("perform:" + std::to_string(action));
    if (onPerform) onPerform(item, action);
    return 0;
  }

  int32_t PassCommandToFilter(uint64_t, const ascommon::sstring* name, uint32_t command, BBInt*) override {
    calls.push_back("cmd:" + shortName(name) + ":" + std::to_string(command));
    return 0;
  }

  int32_t GetModuleStatus(uint64_t, const ascommon::sstring* name, BBInt*) override {
    calls.push_back(std::string("status:") + (name && name->c_str() ? name->c_str() : ""));
    return 100 + static_cast<int32_t>(calls.size());
  }

  void ForwardCommand(uint64_t, uint32_t command, BBInt*) override {
    calls.push_back("forward:" + std::to_string(command));
  }

  int32_t PassToDispatcher(uint64_t, CEmlItem*, uint32_t) override { return 0; }
  int32_t PassCommandToDispatcher(uint64_t, uint32_t, uint32_t, BBInt*) override { return 0; }
  bool IsFilterEnabled(const ascommon::sstring*, uint64_t) override { return true; }
  void ReleaseItem(uint64_t, CEmlItem*) override {}
  int32_t Reserved9() override { return 0; }

 private:
  static void apply(CEmlItem* item, const Effect& e) {
    BBInt* box = e.output ? item->outputBox : item->itemBox;
    switch (e.type) {
      case BB_TYPE_TEXT:
        box->SetText(e.id, e.text.c_str());
        break;
      case BB_TYPE_WTEXT:
        box->SetWText(e.id, e.wide.c_str());
        break;
      default:
        box->Set(e.id, e.type, 0, static_cast<int>(e.value));
        break;
    }
  }
};

}  // namespace orvel_test
