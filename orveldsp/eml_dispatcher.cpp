#include "orveldsp/eml_dispatcher.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/emlitem.h"
#include "common/files.h"
#include "orvelbr/performer/eml_performer.h"
#include "orveldsp/dispatcher_names.h"
#include "orveldsp/filter_chain.h"
#include "orveldsp/stamp_link.h"

namespace nsEmlModules {

namespace {

constexpr const char* kProcessFailure = "Module %s failed to process command with message: %s";

// Thresholds of the aggressivity levels 0..9.
constexpr int32_t kAggressivityThresholds[10] = {925, 900, 875, 825, 800, 775, 750, 725, 700, 675};

// The modules GetRequirements asks about, in order.
const ascommon::sstring* const kRequiredModules[] = {
    &kRealBreakerName,         &kVirtualHeaderBreakerName, &kVirtualPartsBreakerName,
    &kVirtualTextPartsBreakerName, &kVirtualHtmlPartsBreakerName, &kBWFilterName,
    &kImageFilterName,         &kUrlFilterName,            &kBayesianFilterName,
    &kPBayesianFilterName,     &kMultiFilterName,          &kRblFilterName,
    &kDispatcherModuleName,    &kPerformerName,            &kStreamerModuleName,
};

const char* textOf(const ascommon::sstring& text) { return text.c_str() ? text.c_str() : ""; }

// A module name followed by a number in the verb table: the filter runs, its
// status is not looked at.
void pass(CDispMgr* manager, uint64_t session, const ascommon::sstring& name, CEmlItem* item, uint32_t verb) {
  manager->PassToFilter(session, &name, item, verb, nullptr);
}

CDispMgr* requireManager(CDispMgr* manager) {
  if (!manager) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "invalid manager handle received");
  return manager;
}

// "%ld.%06ld" of a time stamp.
void formatTime(char (&text)[48], const ascommon::STimeStamp& t) {
  std::snprintf(text, sizeof text, "%ld.%06ld", static_cast<long>(t.seconds), static_cast<long>(t.microseconds));
}

bool isZero(const ascommon::STimeStamp& t) { return t.seconds == 0 && t.microseconds == 0; }

const char* runTimeName(uint32_t stateKey) {
  switch (stateKey) {
    case nsBBItem::EmlStateRtsr: return "rtsr";
    case nsBBItem::EmlStateRbl: return "rbl";
    case nsBBItem::EmlStateBW: return "bw";
    case nsBBItem::EmlStateApm: return "apm";
    case nsBBItem::EmlStateUrl: return "url";
    case nsBBItem::EmlStateSignatures: return "sgn";
    case nsBBItem::EmlStateMulti: return "multi";
    case nsBBItem::EmlStateRtda: return "rtda";
    default: return "none";
  }
}

// Counts a filter call that threw (message null: not one of the system's
// exceptions) in the verdict.
void recordFailure(SVerdictData& verdict, CEmlItem* item, const SFilterCall& call, const char* message) {
  const char* name = textOf(call.name);
  const int verb = static_cast<int>(call.verb);
  char line[1024];
  if (message) {
    std::snprintf(line, sizeof line, "    [Filter: %s Verb: nsEmlFilterCmds::%d Message: %s]\n", name, verb, message);
    AS_TRACE(AS_TRACE_ERROR, "filter %s failed to perform nsEmlFilterCmds::%d: %s\n", name, verb, message);
  } else {
    std::snprintf(line, sizeof line, "    [Filter: %s Verb: nsEmlFilterCmds::%d unknown exception]\n", name, verb);
    AS_TRACE(AS_TRACE_ERROR, "filter %s failed to perform nsEmlFilterCmds::%d (unknown exception)\n", name, verb);
  }
  verdict.errors.append(line, std::strlen(line));
  verdict.errorsFlag = 1;
  if (!verdict.failedFilters.empty()) verdict.failedFilters.append("; ", 2);
  verdict.failedFilters.append(call.name);
  setTextProperty(item ? item->itemBox : nullptr, nsBBItem::EmlFailedFilters, textOf(verdict.failedFilters));
}

}  // namespace

CEmlDispatcher::CEmlDispatcher(const ascommon::sstring& name) {
  m_moduleType = MODULE_TYPE_DISPATCHER;
  m_name = name;
  AS_TRACE(AS_TRACE_INFO, "Constructing the EML Dispatcher module with name %s\n", displayName());
}

CEmlDispatcher::~CEmlDispatcher() {
  AS_TRACE(AS_TRACE_INFO, "Destructing the EML Dispatcher module with name %s\n", displayName());
}

// ---- Life and settings ------------------------------------------------------------

bool CEmlDispatcher::IsEnabled(uint64_t) { return true; }

void* CEmlDispatcher::CreateSharedData() { return new (std::nothrow) SDispatcherShared(); }

void CEmlDispatcher::ReleaseSharedData(void* data) {
  auto* shared = static_cast<SDispatcherShared*>(data);
  if (!shared) return;
  deleteSpamStamp(shared->stamp);
  shared->stamp = nullptr;
  delete shared;
}

void* CEmlDispatcher::CreateSessionData() { return new (std::nothrow) SDispatcherSession(); }

void CEmlDispatcher::ReleaseSessionData(void* data) { delete static_cast<SDispatcherSession*>(data); }

int32_t CEmlDispatcher::GetStatus(uint64_t, BBInt*) { return 0; }

int32_t CEmlDispatcher::Reserved9() { return 0; }

uint32_t CEmlDispatcher::GetEntityType() { return 0; }

int32_t CEmlDispatcher::ApplySessionSettings(uint64_t session) {
  return settingsCall(*this, true, [this, session] { return applySessionSettings(session); });
}

int32_t CEmlDispatcher::applySessionSettings(uint64_t session) {
  SDispatcherSession* s = sessionRecord(session);
  if (!s) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "Bad dispatcher data struct in apply settings!");
  int32_t threshold = settingInt(u"/eml/dispatcher/EmlThreshold", 900, session);
  const int32_t level = settingInt(u"/eml/global/AggressivityLevel", -1, session);
  if (level >= 0 && level <= 9) {
    AS_TRACE(AS_TRACE_INFO, "Eml agglevel:  %d\n", level);
    threshold = kAggressivityThresholds[level];
  }
  threshold = std::clamp(threshold, 0, 1000);
  AS_TRACE(AS_TRACE_INFO, "Eml threshold: %d\n", threshold);
  s->threshold = threshold;
  // Module-wide only: a session's own value does not count.
  s->useSignBeforeRbl = settingInt(u"/eml/dispatcher/UseSignBeforeRBL", 0, 0) == 1 ? 1 : 0;
  AS_TRACE(AS_TRACE_ERROR, "[DISPATCHER] Sign filter will be called %s Rbl filter \n",
           s->useSignBeforeRbl ? "BEFORE" : "AFTER");
  s->runAllFilters = settingInt(u"/eml/dispatcher/RunAllFilters", 0, session) == 1 ? 1 : 0;
  AS_TRACE(AS_TRACE_ERROR, "[DISPATCHER] Will analyze EML with all filters: %d \n", s->runAllFilters);
  s->logFilterRunTime = settingInt(u"/eml/dispatcher/benchmark/LogFilterRunTime", 0, session) == 1 ? 1 : 0;
  return 0;
}

int32_t CEmlDispatcher::ApplySharedSettings() {
  return settingsCall(*this, false, [this] { return applySharedSettings(); });
}

int32_t CEmlDispatcher::applySharedSettings() {
  SDispatcherShared* shared = sharedRecord();
  if (!shared) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "Bad dispatcher data struct in apply settings!");
  if (!shared->stamp && spamStampAvailable()) {
    shared->stamp = newSpamStamp();
    if (!shared->stamp) AS_THROW(ASMemException, AS_TRACE_ERROR, "When allocating stamp object");
  }
  readVersionFile(*shared);
  return 0;
}

// The data version: the leading decimal number of the file's first 9 bytes,
// kept as the first d bytes of the file, d being the number of digits of the
// number's magnitude; only a positive number replaces the version text.
void CEmlDispatcher::readVersionFile(SDispatcherShared& shared) {
  const char16_t* folder = m_settings ? m_settings->GetWString(u"/eml/global/SharedDataPath", 0) : nullptr;
  ascommon::usstring path(folder ? folder : u".");
  path.append(u"/", 1);
  path.append(kVersionFileName);
  if (path.isNull()) return;
  FILE* file = ascommon::fopenW(path.c_str(), u"r");
  if (!file) return;
  char buffer[10] = {};
  const size_t read = std::fread(buffer, 1, 9, file);
  std::fclose(file);
  if (read < 1 || read > 9) return;

  size_t i = 0;
  while (i < read && (buffer[i] == ' ' || (buffer[i] >= '\t' && buffer[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < read && (buffer[i] == '+' || buffer[i] == '-')) negative = buffer[i++] == '-';
  int64_t magnitude = 0;
  while (i < read && buffer[i] >= '0' && buffer[i] <= '9') magnitude = magnitude * 10 + (buffer[i++] - '0');
  size_t digits = 1;
  for (int64_t rest = magnitude; rest >= 10; rest /= 10) ++digits;
  if (negative || magnitude == 0) return;
  shared.version = ascommon::sstring(buffer, digits);
}

// ---- Dispatch -----------------------------------------------------------------------

int32_t CEmlDispatcher::Dispatch(uint64_t session, CEmlItem* item, uint32_t verb, CDispMgr* manager) {
  return moduleCall(*this, ModuleLock::None, kProcessFailure,
                    [&] { return dispatch(session, item, verb, manager); });
}

int32_t CEmlDispatcher::dispatch(uint64_t session, CEmlItem* item, uint32_t verb, CDispMgr* manager) {
  if (!item || !manager) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "invalid item handle received");
  if (!item->outputBox) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "invalid pointer to I/O blackbox");
  SVerdictData verdict;
  if (SDispatcherSession* s = sessionRecord(session); s && s->logFilterRunTime)
    verdict.runTimes = new RunTimeMap(32u);

  // Every verb ends with the scripting and extraction modules, also when it
  // throws; only verbs 21 and 22 may end without them.
  auto followUp = [&] {
    pass(manager, session, kPerlModuleName, item, verb);
    pass(manager, session, kExtractModuleName, item, verb);
  };
  bool complete;
  try {
    complete = runVerb(session, item, verb, manager, verdict);
  } catch (...) {
    followUp();
    throw;
  }
  if (complete) followUp();
  return 0;
}

bool CEmlDispatcher::runVerb(uint64_t session, CEmlItem* item, uint32_t verb, CDispMgr* manager,
                             SVerdictData& verdict) {
  SChainCall call{*this, session, item, manager, verdict};
  BBInt* itemBox = item->itemBox;
  BBInt* out = item->outputBox;
  switch (verb) {
    case 1:
    case 2:
      try {
        runAnalysis(call);
      } catch (const ASException&) {
        setByteProperty(itemBox, nsBBItem::EmlAnalysisThrew, 1);
        stampStep(item);
        if (verb == 1) performStep(session, item, manager);
        throw;
      }
      setByteProperty(itemBox, nsBBItem::EmlAnalysisThrew, 0);
      pass(manager, session, kRtsrCloudName, item, 0);
      stampStep(item);
      if (verb == 1) performStep(session, item, manager);
      break;
    case 3:
      runRblOnly(call);
      setByteProperty(itemBox, nsBBItem::EmlAnalysisThrew, 0);
      break;
    case 4:
      try {
        runBlackWhiteOnly(call);
      } catch (const ASException&) {
        setByteProperty(itemBox, nsBBItem::EmlAnalysisThrew, 1);
        throw;
      }
      setByteProperty(itemBox, nsBBItem::EmlAnalysisThrew, 0);
      stampStep(item);
      performStep(session, item, manager);
      break;
    case 5:
      contentFilteringReadOut(session, item, manager);
      break;
    case 7:
      performStep(session, item, manager);
      break;
    case 8:
      try {
        runCloudAndRbl(call);
      } catch (const ASException&) {
        setByteProperty(itemBox, nsBBItem::EmlAnalysisThrew, 1);
        pass(manager, session, kRtsrCloudName, item, 1835);
        throw;
      }
      setByteProperty(itemBox, nsBBItem::EmlAnalysisThrew, 0);
      pass(manager, session, kRtsrCloudName, item, 1835);
      stampStep(item);
      performStep(session, item, manager);
      break;
    case 21:
    case 22: {
      pass(manager, session, kBWFilterName, item, verb == 21 ? 6 : 7);
      const ascommon::usstring* found = findWideTextProperty(itemBox, nsBBItem::EmlBWAddedAddress);
      if (!found) {
        AS_TRACE(AS_TRACE_INFO, "could not get BW inserted address\n");
        return false;
      }
      const ascommon::usstring address(*found);
      setWideTextProperty(out, nsBBOutput::EmlInsertedAddress, address);
      break;
    }
    case 25:
      pass(manager, session, kBWFilterName, item, 10);
      pass(manager, session, kRtsrCloudName, item, 1838);
      break;
    case 26:
      pass(manager, session, kBWFilterName, item, 11);
      break;
    case 27: {
      pass(manager, session, kBWFilterName, item, 12);
      copyListFlags(itemBox, out);
      copyListExpression(itemBox, out);
      break;
    }
    case 60:
      AS_TRACE(AS_TRACE_ERROR, "Verb called EmlReportSpam\n");
      pass(manager, session, kRtsrCloudName, item, 1833);
      break;
    case 61:
      AS_TRACE(AS_TRACE_ERROR, "Verb called EmlReportLegit\n");
      pass(manager, session, kRtsrCloudName, item, 1834);
      break;
    case 62:
      AS_TRACE(AS_TRACE_ERROR, "Verb called EmlSubmitFP\n");
      pass(manager, session, kRtsrCloudName, item, 1837);
      break;
    case 63:
      AS_TRACE(AS_TRACE_ERROR, "Verb called EmlSubmitFN\n");
      pass(manager, session, kRtsrCloudName, item, 1836);
      break;
    case 66:
      AS_TRACE(AS_TRACE_ERROR, "Verb called EmlExportUrls\n");
      pass(manager, session, kRtdaName, item, 1903);
      break;
    case 20040:
      pass(manager, session, kKnnFilterName, item, 39200);
      break;
    case 20140:
      pass(manager, session, kUrlFilterName, item, 21);
      break;
    case 20151:
      pass(manager, session, kImageFilterName, item, 71);
      break;
    default:
      AS_TRACE(AS_TRACE_INFO, "this verb is not supported\n");
      break;
  }
  return true;
}

void CEmlDispatcher::contentFilteringReadOut(uint64_t session, CEmlItem* item, CDispMgr* manager) {
  SDispatcherSession* s = sessionRecord(session);
  if (!s) AS_THROW(ASInternalException, AS_TRACE_ERROR, "Invalid dispatcher session data struct!");
  pass(manager, session, kContentFilteringName, item, 0);
  BBInt* itemBox = item->itemBox;
  const ascommon::sstring* name = findTextProperty(itemBox, nsBBItem::EmlSignatureName);
  if (!name) return;
  const ascommon::sstring signature(*name);
  const ascommon::sstring* category = findTextProperty(itemBox, nsBBItem::EmlSignatureCategory);
  const int32_t score = getIntProperty(itemBox, nsBBItem::EmlSignatureScore, -1);
  const ascommon::sstring categoryText =
      category ? *category : ascommon::sstring(score > s->threshold ? "SPAM" : "LEGIT");
  AS_TRACE(AS_TRACE_INFO, "**** CONTENT FILTERING SIGNATURE: %s\n", textOf(signature));
  AS_TRACE(AS_TRACE_INFO, "**** CONTENT FILTERING CATEGORY:  %s\n", textOf(categoryText));
  AS_TRACE(AS_TRACE_INFO, "**** CONTENT FILTERING SCORE:     %d\n", score);
  BBInt* out = item->outputBox;
  setTextProperty(out, nsBBOutput::EmlContentSignature, textOf(signature));
  setTextProperty(out, nsBBOutput::EmlContentCategory, textOf(categoryText));
  setIntProperty(out, nsBBOutput::EmlContentScore, score);
  if (const ascommon::sstring* extra = findTextProperty(itemBox, nsBBItem::EmlContentExtra)) {
    const ascommon::sstring copy(*extra);
    setTextProperty(out, nsBBOutput::EmlContentExtra, textOf(copy));
  }
}

// ---- Filter calls ----------------------------------------------------------------------

void CEmlDispatcher::runFilter(uint64_t session, CEmlItem* item, const SFilterCall& call, CDispMgr* manager,
                               SVerdictData& verdict) {
  SDispatcherSession* s = sessionRecord(session);
  SFilterTiming* timing = nullptr;
  if (s && s->logFilterRunTime) {
    timing = static_cast<SFilterTiming*>(ascommon::hostAllocNoThrow(sizeof(SFilterTiming)));
    if (!timing) {
      // Without its timing record the filter is not run.
      recordFailure(verdict, item, call, nullptr);
      return;
    }
    std::memset(timing, 0, sizeof(SFilterTiming));
  }
  try {
    const int32_t status = manager->PassToFilter(session, &call.name, item, call.verb, timing);
    verdict.lastStatus = status;
    setIntProperty(item ? item->itemBox : nullptr, call.stateKey, status);
    if (status == DISPMGR_FILTER_RAN) recordRunTime(verdict, timing, call.stateKey);
  } catch (const ASException& e) {
    verdict.lastStatus = DISPMGR_FILTER_THREW;
    recordFailure(verdict, item, call, e.what());
  } catch (...) {
    recordFailure(verdict, item, call, nullptr);
  }
  ascommon::hostFree(timing);
}

void CEmlDispatcher::recordRunTime(SVerdictData& verdict, const SFilterTiming* timing, uint32_t stateKey) {
  if (!timing || !verdict.runTimes || isZero(timing->filterTime)) return;
  const int key = static_cast<int>(stateKey);
  if (verdict.runTimes->lookup(key)) return;  // only the first run of a key counts

  const ascommon::STimeStamp& filter = timing->filterTime;
  const ascommon::STimeStamp& broke = timing->breakTime;
  char text[96];
  if (!isZero(broke)) {
    std::snprintf(text, sizeof text, "(%ld.%06ld,%ld.%06ld)", static_cast<long>(filter.seconds),
                  static_cast<long>(filter.microseconds), static_cast<long>(broke.seconds),
                  static_cast<long>(broke.microseconds));
    verdict.maxBreakTime = std::max(verdict.maxBreakTime, broke.seconds + broke.microseconds / 1e6);
  } else {
    std::snprintf(text, sizeof text, "(%ld.%06ld)", static_cast<long>(filter.seconds),
                  static_cast<long>(filter.microseconds));
  }
  verdict.runTimes->add(key, ascommon::sstring(text));

  char breakText[48];
  char filterText[48];
  formatTime(breakText, broke);
  formatTime(filterText, filter);
  Json::Value& entry = verdict.analysis[runTimeName(stateKey)];
  entry["break"] = breakText;
  entry["filter"] = filterText;
}

// ---- Stamp and perform steps --------------------------------------------------------------

void CEmlDispatcher::stampStep(CEmlItem* item) {
  if (!item) AS_THROW(ASException, AS_TRACE_ERROR, "Invalid item handle!");
  ascommon::auto_locker guard(&m_lock, ascommon::auto_locker::kReadOnly);
  SDispatcherShared* shared = sharedRecord();
  if (!shared) AS_THROW(ASException, AS_TRACE_ERROR, "Invalid dispatcher session data struct!");
  if (shared->stamp)
    buildSpamStamp(*shared->stamp, item->itemBox, item->outputBox, kDispatcherVersion[0], kDispatcherVersion[1],
                   kDispatcherVersion[2], kDispatcherVersion[3], shared->version);
}

void CEmlDispatcher::performStep(uint64_t session, CEmlItem* item, CDispMgr* manager) {
  SDispatcherSession* s = sessionRecord(session);
  if (!s) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "invalid data struct pointer");
  ascommon::auto_locker guard(&m_lock, ascommon::auto_locker::kReadOnly);
  if (!sharedRecord()) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "invalid data struct pointer");
  BBInt* out = item->outputBox;
  const int32_t* found = findIntProperty(out, nsBBOutput::EmlScore);
  if (!found) AS_TRACE(AS_TRACE_INFO, "could not get the spam score - assuming non-spam\n");
  const int32_t score = found ? *found : 0;
  const uint8_t phishing = getByteProperty(out, nsBBOutput::EmlPhishing, 0);

  auto perform = [&](uint32_t action) { manager->PassToPerformer(session, &kPerformerName, item, action); };
  perform(kPerformStampHeader);
  if (score >= s->threshold) {
    perform(phishing ? kPerformTagPhishing : kPerformTagSpam);
    perform(kPerformSpamHeader);
  } else {
    perform(kPerformLegitHeader);
  }
  perform(kPerformHitRulesHeader);
  perform(kPerformPmHeader);
  if (s->runAllFilters) perform(kPerformAllFiltersHeader);
}

// ---- Commands and requirements ---------------------------------------------------------------

int32_t CEmlDispatcher::DispatchCommand(uint64_t session, uint32_t command, BBInt* box, CDispMgr* manager) {
  return moduleCall(*this, ModuleLock::None, kProcessFailure,
                    [&] { return dispatchCommand(session, command, box, manager); });
}

int32_t CEmlDispatcher::dispatchCommand(uint64_t session, uint32_t command, BBInt* box, CDispMgr* manager) {
  auto send = [&](const ascommon::sstring& name, uint32_t filterCommand) {
    requireManager(manager)->PassCommandToFilter(session, &name, filterCommand, box);
  };
  switch (command) {
    case 12:
    case 13:
    case 14:
      AS_TRACE(AS_TRACE_ERROR, "Bayes/PBayes filter was removed\n");
      break;
    case 20: send(kBWFilterName, 5); break;
    case 23: send(kBWFilterName, 8); break;
    case 24: send(kBWFilterName, 9); break;
    case 50:
      requirements(manager, session, box);
      send(kRblFilterName, 1301);
      break;
    case 64: send(kRtdaName, 1902); break;
    case 65: {
      SDispatcherSession* s = sessionRecord(session);
      if (!s) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "Bad dispatcher data struct in apply settings!");
      setIntProperty(box, nsBBOutput::EmlThreshold, s->threshold);
      send(kRtdaName, 1904);
      break;
    }
    case 67: send(kRtdaName, 1905); break;
    case 68: send(kRtdaName, 1906); break;
    case 20004:
      requireManager(manager)->ForwardCommand(session, 20004, box);
      break;
    case 20041:
      AS_TRACE(AS_TRACE_ERROR, "KNN START TRAIN\n");
      send(kKnnFilterName, 39201);
      break;
    case 20042:
      AS_TRACE(AS_TRACE_ERROR, "KNN END TRAIN\n");
      send(kKnnFilterName, 39202);
      break;
    case 20043: send(kKnnFilterName, 39203); break;
    case 20044: send(kKnnFilterName, 39204); break;
    case 20110:
      AS_TRACE(AS_TRACE_ERROR, "*** APM - create Map\n");
      send(kApmFilterName, 720);
      break;
    case 20111:
      AS_TRACE(AS_TRACE_ERROR, "*** APM - create GTUBE Data\n");
      send(kApmFilterName, 721);
      break;
    case 20112:
      AS_TRACE(AS_TRACE_ERROR, "*** APM - Map to Json\n");
      send(kApmFilterName, 722);
      break;
    case 20113:
      AS_TRACE(AS_TRACE_ERROR, "*** APM - Data to Json\n");
      send(kApmFilterName, 723);
      break;
    case 20114:
      AS_TRACE(AS_TRACE_ERROR, "*** APM - Json to Data\n");
      send(kApmFilterName, 724);
      break;
    case 20140: send(kUrlFilterName, 21); break;
    case 20150: send(kImageFilterName, 70); break;
    case 20152: send(kImageFilterName, 72); break;
    default:
      AS_TRACE(AS_TRACE_ERROR, "unknown verb specified.\n");
      break;
  }
  return 0;
}

int32_t CEmlDispatcher::GetRequirements(CDispMgr* manager, uint64_t session, BBInt* box) {
  return moduleCall(*this, ModuleLock::None, kProcessFailure, [&] { return requirements(manager, session, box); });
}

int32_t CEmlDispatcher::requirements(CDispMgr* manager, uint64_t session, BBInt* box) {
  requireManager(manager);
  for (uint32_t i = 0; i < 4; ++i) setIntProperty(box, nsBBOutput::EmlRequirements + i, kDispatcherVersion[i]);
  int32_t result = 0;
  for (const ascommon::sstring* name : kRequiredModules) result = manager->GetModuleStatus(session, name, box);
  return result;
}

// ---- Unused helpers --------------------------------------------------------------------------

double CEmlDispatcher::scoreConfidence(uint32_t score) {
  // Signed 32-bit differences, wrapping as the machine does.
  const int32_t above = static_cast<int32_t>(score - 500u);
  const int32_t below = static_cast<int32_t>(500u - score);
  return std::max(above, below) / 500.0;
}

bool CEmlDispatcher::sampleSelector(uint8_t force, uint8_t exclude, const char* text, int32_t period,
                                    uint8_t enabled) {
  if (force == 1) return true;
  if (exclude == 1 || enabled == 0 || !text || period < 10) return false;
  int64_t total = 0;
  for (const char* p = text; *p; ++p) total += static_cast<signed char>(*p);
  return static_cast<uint64_t>(total) % static_cast<uint64_t>(period) == 0;
}

}  // namespace nsEmlModules
