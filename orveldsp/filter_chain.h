// The dispatcher's verdict engine: the filter chain of the analysis verbs and
// the short flows of verbs 3, 4 and 8.
//
// Each step has one filter module run through the host's manager (by display
// name, see CEmlDispatcher::runFilter), reads what that filter left in the
// item, writes it to the output store and folds it into one integer score
// that is compared with the session's threshold. A filter the host does not
// have leaves nothing, which every step reads as no hit. A deciding step ends
// the chain unless the session runs all filters.
//
// Everything runs on the calling host thread, without the module's lock; the
// verdict under construction lives in the SVerdictData of the Dispatch call.
#pragma once

#include <json/json.h>

#include <cstdint>

#include "common/map.h"
#include "common/sstring.h"
#include "common/usstring.h"
#include "orveldsp/eml_dispatcher.h"

class BBInt;
class CEmlItem;
class CDispMgr;

namespace nsEmlModules {

// The six verdict categories, in verdict order.
enum : int { kCategoryMalware, kCategoryPhishing, kCategoryExtortion, kCategoryScam, kCategoryMarketing,
             kCategoryNdr, kCategoryCount };

struct SVerdictCategory {
  uint8_t flag = 0;
  ascommon::sstring text{""};
};

// State key (item property of a filter call's status) -> run-time text.
using RunTimeMap = ascommon::CMap<int, ascommon::sstring>;

// The verdict of one Dispatch call, built empty when the call starts.
struct SVerdictData {
  SVerdictData() = default;
  // Frees the run-time map, after taking its address back out of the output
  // store it was published in (output 22044 never outlives the map).
  ~SVerdictData();
  SVerdictData(const SVerdictData&) = delete;
  SVerdictData& operator=(const SVerdictData&) = delete;

  ascommon::sstring hitRules{""};  // the steps' tokens, in the order the steps ran
  int32_t score = 0;
  uint8_t spam = 0;
  uint8_t legit = 0;
  int32_t level = 0;
  SVerdictCategory categories[kCategoryCount];
  uint8_t errorsFlag = 0;
  ascommon::sstring errors{""};         // failure lines of filter calls that threw
  ascommon::sstring failedFilters{""};  // their display names, joined by "; "
  int32_t rblScaled = 0;                // the RBL score scaled to the threshold
  int32_t lastStatus = 0;               // status of the last filter call
  double maxBreakTime = 0.0;            // longest breaking time recorded, seconds
  RunTimeMap* runTimes = nullptr;       // owned; only while the session logs run times
  Json::Value analysis;                 // per filter name {"break", "filter"} time texts
  BBInt* runTimesStore = nullptr;       // the output store that holds the map's address
};

// One filter call: the module, the verb it gets, the item property that
// receives the call's status.
struct SFilterCall {
  uint32_t verb;
  const ascommon::sstring& name;
  uint32_t stateKey;
};

// What every step works on.
struct SChainCall {
  CEmlDispatcher& module;
  uint64_t session;
  CEmlItem* item;
  CDispMgr* manager;
  SVerdictData& verdict;
};

// ---- Entry points (each throws ASInternalException "Invalid dispatcher
// session data struct!" without session data, and ASException "Problems
// during analysis:\n..." when filters threw and no verdict was reached) ----

// Verbs 1 and 2.
void runAnalysis(SChainCall& call);
// Verb 3.
void runRblOnly(SChainCall& call);
// Verb 4.
void runBlackWhiteOnly(SChainCall& call);
// Verb 8.
void runCloudAndRbl(SChainCall& call);

// ---- Steps. Results: 1 spam, 3 legit, 4 too large, 0 or 2 nothing found
// (also 0 when the item, the manager or the session data is missing) ----
int32_t stepGtube(SChainCall& call);
int32_t stepBlackWhite(SChainCall& call);
int32_t stepCharShare(SChainCall& call);
int32_t stepSize(SChainCall& call);
int32_t stepExplicit(SChainCall& call);
int32_t stepRbl(SChainCall& call);
int32_t stepSignatures(SChainCall& call);
int32_t stepApm(SChainCall& call);
int32_t stepUrl(SChainCall& call);
int32_t stepImage(SChainCall& call);
int32_t stepSurbl(SChainCall& call);
int32_t stepCloud(SChainCall& call, uint32_t verb);
// The rejected-charset test: part of the step set, run by no entry point.
int32_t stepCharset(SChainCall& call);

// Spam level 0..9 of a final score: 0 below the threshold, else 9 - i for the
// first entry i of 925, 900, 875, 825, 800, 775, 750, 725, 675 strictly below
// the score, else current.
int32_t verdictLevel(int32_t score, int32_t threshold, int32_t current);

// threshold * score / 1000, truncated toward zero; the product is taken in
// 64 bits, so no score overflows it.
int32_t scaleToThreshold(int32_t threshold, int32_t score);

// ---- Store access (a null store reads as empty and takes no writes) ----
int32_t getIntProperty(BBInt* box, uint32_t id, int32_t fallback);
double getDoubleProperty(BBInt* box, uint32_t id, double fallback);
uint8_t getByteProperty(BBInt* box, uint32_t id, uint8_t fallback);
const int32_t* findIntProperty(BBInt* box, uint32_t id);
const ascommon::sstring* findTextProperty(BBInt* box, uint32_t id);
const ascommon::usstring* findWideTextProperty(BBInt* box, uint32_t id);
void setByteProperty(BBInt* box, uint32_t id, uint8_t value);
void setIntProperty(BBInt* box, uint32_t id, int32_t value);
void setDoubleProperty(BBInt* box, uint32_t id, double value);
void setTextProperty(BBInt* box, uint32_t id, const char* text);
void setWideTextProperty(BBInt* box, uint32_t id, const ascommon::usstring& text);

// The black/white-list filter's results in the item. copyListFlags copies
// both flags to the output store and answers them; copyListExpression copies
// the matched list expression when there is one and it is not empty.
struct SListFlags {
  uint8_t white;
  uint8_t black;
};
SListFlags copyListFlags(BBInt* item, BBInt* out);
void copyListExpression(BBInt* item, BBInt* out);

}  // namespace nsEmlModules
