#include "orveldsp/filter_chain.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/json_compat.h"
#include "common/emlitem.h"
#include "orveldsp/dispatcher_names.h"

namespace nsEmlModules {

namespace {

// Filter verbs.
enum : uint32_t {
  kVerbGtube = 1804,
  kVerbExplicit = 1805,
  kVerbCharset = 1806,
  kVerbSize = 1807,
  kVerbAsianShare = 1808,
  kVerbCyrillicShare = 1809,
  kVerbRblOnly = 1300,
  kVerbRblSecond = 1302,
  kVerbCloudAndRbl = 1901,
};

constexpr int32_t kLevelTable[9] = {925, 900, 875, 825, 800, 775, 750, 725, 675};

constexpr const char* kCloudCategoryTokens[kCategoryCount] = {
    "rtda: malware; ", "rtda: phishing; ", "rtda: extortion; ", "rtda: scam; ", "rtda: marketing; ", "rtda: ndr; "};

// Output flag key of each category, in category order.
constexpr uint32_t kCategoryFlagKeys[kCategoryCount] = {nsBBOutput::EmlMalware, nsBBOutput::EmlPhishing,
                                                        nsBBOutput::EmlExtortion, nsBBOutput::EmlScam,
                                                        nsBBOutput::EmlMarketing, nsBBOutput::EmlNdr};

SDispatcherSession* sessionOf(SChainCall& c) { return c.module.sessionRecord(c.session); }

// The step may call its filter: item, manager and session data are there.
SDispatcherSession* ready(SChainCall& c) {
  if (!c.item || !c.manager) return nullptr;
  return sessionOf(c);
}

void run(SChainCall& c, const ascommon::sstring& name, uint32_t verb, uint32_t stateKey) {
  c.module.runFilter(c.session, c.item, SFilterCall{verb, name, stateKey}, c.manager, c.verdict);
}

void spamFold(SVerdictData& v, int32_t value) {
  if (v.legit) {
    v.score = std::min(v.score, value);
  } else {
    v.spam = 1;
    v.score = std::max(v.score, value);
  }
}

void legitFold(SVerdictData& v) {
  v.spam = 0;
  v.legit = 1;
  v.score = std::min(v.score, 0);
}

void token(SVerdictData& v, const char* text) { v.hitRules.append(text, std::strlen(text)); }

// A filter hit worth the full score, with its fixed token.
void spamHit(SVerdictData& v, const char* text) {
  spamFold(v, 1000);
  token(v, text);
}

template <typename... Args>
void tokenf(SVerdictData& v, const char* format, Args... args) {
  char text[128];
  int n = std::snprintf(text, sizeof text, format, args...);
  if (n > 0) token(v, text);
}

BBInt* itemBox(SChainCall& c) { return c.item ? c.item->itemBox : nullptr; }
BBInt* outBox(SChainCall& c) { return c.item ? c.item->outputBox : nullptr; }

SDispatcherSession& requireSession(SChainCall& c) {
  SDispatcherSession* s = sessionOf(c);
  if (!s) AS_THROW(ASInternalException, AS_TRACE_ERROR, "Invalid dispatcher session data struct!");
  return *s;
}

// Runs a filter whose finding is one flag and copies the flag to the output
// store.
uint8_t runFlagFilter(SChainCall& c, const ascommon::sstring& name, uint32_t stateKey, uint32_t itemKey,
                      uint32_t outKey) {
  run(c, name, 0, stateKey);
  const uint8_t hit = getByteProperty(itemBox(c), itemKey, 0);
  setByteProperty(outBox(c), outKey, hit);
  return hit;
}

// Runs one test of the multipurpose filter and answers the flag it left.
uint8_t runMultiTest(SChainCall& c, uint32_t verb, uint32_t itemKey) {
  run(c, kMultiFilterName, verb, nsBBItem::EmlStateMulti);
  return getByteProperty(itemBox(c), itemKey, 0);
}

// Runs the RBL filter (when item and manager are there) and answers its
// score, 0 when it left none.
int32_t runRblFilter(SChainCall& c, uint32_t verb) {
  if (c.item && c.manager) run(c, kRblFilterName, verb, nsBBItem::EmlStateRbl);
  return getIntProperty(itemBox(c), nsBBItem::EmlRblScore, 0);
}

// What both RBL steps leave of the score r: the scaled score in the verdict
// and the item, r in the output store.
void recordRblScore(SChainCall& c, int32_t threshold, int32_t r) {
  c.verdict.rblScaled = scaleToThreshold(threshold, r);
  AS_TRACE(AS_TRACE_INFO, "**** RBL Score: %d\n", r);
  setIntProperty(outBox(c), nsBBOutput::EmlRblScore, r);
  setIntProperty(itemBox(c), nsBBItem::EmlRblScaledScore, c.verdict.rblScaled);
}

bool deciding(const SDispatcherSession& s, int32_t result, std::initializer_list<int32_t> decisions) {
  if (s.runAllFilters) return false;
  return std::find(decisions.begin(), decisions.end(), result) != decisions.end();
}

[[noreturn]] void throwProblems(const SVerdictData& v) {
  AS_THROW(ASException, AS_TRACE_ERROR, "Problems during analysis:\n%s", v.errors.c_str() ? v.errors.c_str() : "");
}

// The chain of the analysis: true when a step decided.
bool runChain(SChainCall& c, const SDispatcherSession& s) {
  if (deciding(s, stepGtube(c), {1})) return true;
  if (deciding(s, stepBlackWhite(c), {1, 3})) return true;
  if (deciding(s, stepCharShare(c), {1, 3})) return true;
  if (deciding(s, stepSize(c), {4})) return true;
  if (deciding(s, stepExplicit(c), {1})) return true;
  if (!s.useSignBeforeRbl && deciding(s, stepRbl(c), {1})) return true;
  if (deciding(s, stepSignatures(c), {1, 3})) return true;
  if (deciding(s, stepApm(c), {1})) return true;
  if (s.useSignBeforeRbl && deciding(s, stepRbl(c), {1})) return true;
  if (deciding(s, stepUrl(c), {1})) return true;
  if (deciding(s, stepImage(c), {1})) return true;
  return false;
}

// After a chain that did not decide: the RBL fold, then the cloud steps
// while the score is below the threshold.
void afterChain(SChainCall& c, const SDispatcherSession& s) {
  SVerdictData& v = c.verdict;
  BBInt* out = outBox(c);
  v.score = v.legit ? std::min(v.score, v.rblScaled) : std::max(v.score, v.rblScaled);
  AS_TRACE(AS_TRACE_INFO, "Final spam score == %d\n", v.score);
  setIntProperty(out, nsBBOutput::EmlScore, v.score);
  if (v.score >= s.threshold) {
    v.score = v.legit ? std::min(v.score, 1) : std::max(v.score, 1);
    if (!s.runAllFilters) return;
  }
  if (deciding(s, stepSurbl(c), {1})) return;
  if (deciding(s, stepCloud(c, 0), {1})) return;
  if (v.score < s.threshold && v.errorsFlag) throwProblems(v);
  if (s.runAllFilters) {
    tokenf(v, "threshold: %d; ", s.threshold);
    setTextProperty(out, nsBBOutput::EmlAllFiltersHitRules, v.hitRules.c_str() ? v.hitRules.c_str() : "");
  }
}

// The end of the analysis: level and every verdict output.
void finishAnalysis(SChainCall& c, const SDispatcherSession& s) {
  SVerdictData& v = c.verdict;
  BBInt* out = outBox(c);
  v.level = verdictLevel(v.score, s.threshold, v.level);
  setIntProperty(out, nsBBOutput::EmlLevel, v.level);
  setIntProperty(out, nsBBOutput::EmlScore, v.score);
  setByteProperty(out, nsBBOutput::EmlSpam, v.spam);
  setByteProperty(out, nsBBOutput::EmlLegit, v.legit);
  for (int i = 0; i < kCategoryCount; ++i) setByteProperty(out, kCategoryFlagKeys[i], v.categories[i].flag);
  if (out && v.runTimes && !v.runTimesStore &&
      out->Set(nsBBOutput::EmlRunTimes, BB_TYPE_OBJECT, 0, static_cast<void*>(v.runTimes)) == 0)
    v.runTimesStore = out;
  jsoncompat::StyledWriter writer;
  std::string analysis = writer.write(v.analysis);
  setTextProperty(out, nsBBOutput::EmlAnalysisJson, analysis.c_str());
  for (int i = 0; i < kCategoryCount; ++i)
    if (v.categories[i].flag == 1 && !v.categories[i].text.empty())
      setTextProperty(out, nsBBOutput::EmlMalwareText + static_cast<uint32_t>(i), v.categories[i].text.c_str());
}

}  // namespace

SVerdictData::~SVerdictData() {
  if (runTimesStore && runTimesStore->Get(nsBBOutput::EmlRunTimes, BB_TYPE_OBJECT, 0, nullptr) == runTimes)
    runTimesStore->Remove(nsBBOutput::EmlRunTimes);
  delete runTimes;
}

// ---- Steps -------------------------------------------------------------------

int32_t stepGtube(SChainCall& c) {
  if (!ready(c)) return 0;
  if (!runMultiTest(c, kVerbGtube, nsBBItem::EmlMultiGtubeHit)) return 2;
  AS_TRACE(AS_TRACE_INFO, "**** GTUBE Hit!\n");
  setByteProperty(outBox(c), nsBBOutput::EmlGtubeHit, 1);
  spamHit(c.verdict, "gtube: hit( 1000 ); ");
  return 1;
}

int32_t stepBlackWhite(SChainCall& c) {
  if (!ready(c)) return 0;
  run(c, kBWFilterName, 0, nsBBItem::EmlStateBW);
  BBInt* out = outBox(c);
  const SListFlags flags = copyListFlags(itemBox(c), out);
  copyListExpression(itemBox(c), out);
  if (flags.white) {
    AS_TRACE(AS_TRACE_INFO, "**** Whitelist!\n");
    legitFold(c.verdict);
    token(c.verdict, "bw: legit( 0 ); ");
    setByteProperty(out, nsBBOutput::EmlLegit, 1);
    return 3;
  }
  if (flags.black) {
    AS_TRACE(AS_TRACE_INFO, "**** BLACKlist!\n");
    spamHit(c.verdict, "bw: spam( 1000 ); ");
    return 1;
  }
  return 2;
}

int32_t stepCharShare(SChainCall& c) {
  if (!ready(c)) return 0;
  const uint8_t asian = runMultiTest(c, kVerbAsianShare, nsBBItem::EmlMultiAsianShare);
  const uint8_t cyrillic = runMultiTest(c, kVerbCyrillicShare, nsBBItem::EmlMultiCyrillicShare);
  if (!asian && !cyrillic) return 0;
  BBInt* out = outBox(c);
  setByteProperty(out, nsBBOutput::EmlRejectedCharset, 1);
  spamFold(c.verdict, 1000);
  if (asian) {
    AS_TRACE(AS_TRACE_INFO, "Asian chars surpass maximum allowed\n");
    setIntProperty(out, nsBBOutput::EmlCharShare, 1);
    token(c.verdict, "multi: asian_char( 1000 ); ");
  }
  if (cyrillic) {
    AS_TRACE(AS_TRACE_INFO, "Cyrillic chars surpass maximum allowed\n");
    setIntProperty(out, nsBBOutput::EmlCharShare, 2);
    token(c.verdict, "multi: cyrillic_char( 1000 ); ");
  }
  return 1;
}

int32_t stepSize(SChainCall& c) {
  if (!ready(c)) return 0;
  if (!runMultiTest(c, kVerbSize, nsBBItem::EmlMultiTooLarge)) return 0;
  AS_TRACE(AS_TRACE_INFO, "*** FILE is too large!\n");
  legitFold(c.verdict);
  setByteProperty(outBox(c), nsBBOutput::EmlLegit, 1);
  setByteProperty(outBox(c), nsBBOutput::EmlTooLarge, 1);
  token(c.verdict, "multi: tooLarge( 0 ); ");
  return 4;
}

int32_t stepExplicit(SChainCall& c) {
  if (!ready(c)) return 0;
  if (!runMultiTest(c, kVerbExplicit, nsBBItem::EmlMultiSexuallyExplicit)) return 0;
  AS_TRACE(AS_TRACE_INFO, "**** Marked as SEXUALLY-EXPLICIT!\n");
  setByteProperty(outBox(c), nsBBOutput::EmlSexuallyExplicit, 1);
  spamHit(c.verdict, "multi: sexExplicit( 1000 ); ");
  return 1;
}

int32_t stepRbl(SChainCall& c) {
  SDispatcherSession* s = ready(c);
  if (!s) return 0;
  const int32_t r = std::min(runRblFilter(c, 0), 1000);  // no lower bound
  recordRblScore(c, s->threshold, r);
  if (r < s->threshold) return 2;
  spamFold(c.verdict, r);
  tokenf(c.verdict, "rbl: spam( %d ); ", r);
  return 1;
}

int32_t stepSignatures(SChainCall& c) {
  SDispatcherSession* s = ready(c);
  if (!s) return 0;
  run(c, kScriptingSignaturesName, 0, nsBBItem::EmlStateSignatures);
  if (c.verdict.lastStatus != DISPMGR_FILTER_RAN) run(c, kEmoSgnName, 0, nsBBItem::EmlStateSignatures);

  BBInt* item = itemBox(c);
  BBInt* out = outBox(c);
  const ascommon::sstring* foundName = findTextProperty(item, nsBBItem::EmlSignatureName);
  const ascommon::sstring name = foundName ? *foundName : ascommon::sstring();
  const ascommon::sstring* foundCategory = findTextProperty(item, nsBBItem::EmlSignatureCategory);
  const ascommon::sstring category = foundCategory ? *foundCategory : ascommon::sstring();
  const int32_t* foundScore = findIntProperty(item, nsBBItem::EmlSignatureScore);
  setByteProperty(out, nsBBOutput::EmlSignatureAsked, 1);
  if (!foundName || !foundScore) return 2;
  const int32_t score = *foundScore;

  SVerdictData& v = c.verdict;
  if (!v.legit) v.spam = score >= s->threshold ? 1 : 0;
  v.legit = v.spam == 0 ? 1 : 0;
  v.score = v.legit ? std::min(v.score, score) : std::max(v.score, score);

  const ascommon::sstring categoryText = foundCategory ? category : ascommon::sstring(v.spam ? "SPAM" : "LEGIT");
  const char* nameText = name.c_str() ? name.c_str() : "";
  const char* categoryChars = categoryText.c_str() ? categoryText.c_str() : "";
  AS_TRACE(AS_TRACE_INFO, "**** ASSL Signature: %s\n", nameText);
  AS_TRACE(AS_TRACE_INFO, "**** ASSL Category:  %s\n", categoryChars);
  AS_TRACE(AS_TRACE_INFO, "**** ASSL Score:     %d\n", score);
  setTextProperty(out, nsBBOutput::EmlSignatureName, nameText);

  ascommon::sstring lowered(categoryText);
  lowered.UTF8_tolower(true);
  tokenf(v, "sgn: %s( %d ); ", lowered.c_str() ? lowered.c_str() : "", score);

  size_t position = 0;
  if (categoryText.find_nocase("PHISHING", position)) setByteProperty(out, nsBBOutput::EmlPhishing, 1);
  if (categoryText.find_nocase("LEGIT", position))
    setByteProperty(out, nsBBOutput::EmlSignatureVerdict, 0);
  else if (v.spam)
    setByteProperty(out, nsBBOutput::EmlSignatureVerdict, 1);
  return v.spam ? 1 : 3;
}

int32_t stepApm(SChainCall& c) {
  SDispatcherSession* s = ready(c);
  if (!s) return 0;
  run(c, kApmFilterName, 0, nsBBItem::EmlStateApm);
  const int32_t score = getIntProperty(itemBox(c), nsBBItem::EmlApmScore, 500);
  const ascommon::sstring* flags = findTextProperty(itemBox(c), nsBBItem::EmlApmHitFlags);
  const char* flagsText = flags && flags->c_str() ? flags->c_str() : "";
  setIntProperty(outBox(c), nsBBOutput::EmlApmScore, score);
  if (flags) setTextProperty(outBox(c), nsBBOutput::EmlApmFlags, flagsText);
  AS_TRACE(AS_TRACE_INFO, "EML Dispatcher: APM_score = %d  APM_Flags = %s \n", score, flagsText);
  if (score < s->threshold) return 0;
  spamFold(c.verdict, score);
  tokenf(c.verdict, "apm: spam( %d ); ", score);
  return 1;
}

int32_t stepUrl(SChainCall& c) {
  if (!ready(c)) return 0;
  if (!runFlagFilter(c, kUrlFilterName, nsBBItem::EmlStateUrl, nsBBItem::EmlUrlHit, nsBBOutput::EmlUrlHit)) return 0;
  spamHit(c.verdict, "url: hit( 1000 ); ");
  return 1;
}

int32_t stepImage(SChainCall& c) {
  if (!ready(c)) return 0;
  const uint8_t hit =
      runFlagFilter(c, kImageFilterName, nsBBItem::EmlStateImage, nsBBItem::EmlImageHit, nsBBOutput::EmlSpamImage);
  AS_TRACE(AS_TRACE_INFO, "EML Dispatcher: spam image == %s\n", hit ? "TRUE" : "FALSE");
  if (!hit) return 0;
  spamHit(c.verdict, "img: hit( 1000 ); ");
  return 1;
}

int32_t stepSurbl(SChainCall& c) {
  if (!ready(c)) return 0;
  if (!runFlagFilter(c, kSurblFilterName, nsBBItem::EmlStateSurbl, nsBBItem::EmlSurblHit, nsBBOutput::EmlSurblHit))
    return 0;
  AS_TRACE(AS_TRACE_INFO, "**** SURBL Listed!\n");
  spamHit(c.verdict, "surbl: hit( 1000 ); ");
  return 1;
}

int32_t stepCloud(SChainCall& c, uint32_t verb) {
  if (!ready(c)) return 0;
  SVerdictData& v = c.verdict;
  if (v.maxBreakTime != 0.0) setDoubleProperty(outBox(c), nsBBOutput::EmlMaxBreakTime, v.maxBreakTime);
  run(c, kRtdaName, verb, nsBBItem::EmlStateRtda);
  BBInt* item = itemBox(c);
  for (int i = 0; i < kCategoryCount; ++i) {
    const uint32_t offset = static_cast<uint32_t>(i);
    if (getByteProperty(item, nsBBItem::EmlCloudCategoryFlags + offset, 0)) {
      v.categories[i].flag = 1;
      token(v, kCloudCategoryTokens[i]);
    }
    if (const ascommon::sstring* text = findTextProperty(item, nsBBItem::EmlCloudCategoryTexts + offset);
        text && !text->empty())
      v.categories[i].text = *text;
  }
  const int32_t decision = getIntProperty(outBox(c), nsBBOutput::EmlCloudDecision, -1);
  const int32_t score = getIntProperty(item, nsBBItem::EmlCloudScore, -1);
  if (decision != 1) return 2;
  spamFold(v, score);
  tokenf(v, "rtda: spam(%d)", score);
  return 1;
}

int32_t stepCharset(SChainCall& c) {
  if (!ready(c)) return 0;
  if (!runMultiTest(c, kVerbCharset, nsBBItem::EmlMultiCharsetHit)) return 0;
  AS_TRACE(AS_TRACE_INFO, "**** HAS rejected charset!\n");
  setByteProperty(outBox(c), nsBBOutput::EmlRejectedCharset, 1);
  spamHit(c.verdict, "multi: charset( 1000 ); ");
  return 1;
}

// ---- Entry points --------------------------------------------------------------

void runAnalysis(SChainCall& c) {
  SDispatcherSession& s = requireSession(c);
  setIntProperty(outBox(c), nsBBOutput::EmlThreshold, s.threshold);
  setByteProperty(itemBox(c), nsBBItem::EmlRunAllFilters, s.runAllFilters);

  if (!runChain(c, s)) afterChain(c, s);
  finishAnalysis(c, s);
}

void runRblOnly(SChainCall& c) {
  const SDispatcherSession& s = requireSession(c);
  BBInt* out = outBox(c);
  setIntProperty(out, nsBBOutput::EmlScore, 0);
  setByteProperty(out, nsBBOutput::EmlSpam, 0);
  setIntProperty(out, nsBBOutput::EmlThreshold, s.threshold);
  const int32_t scaled = scaleToThreshold(s.threshold, runRblFilter(c, kVerbRblOnly));
  AS_TRACE(AS_TRACE_INFO, "**** RBL Score: %d\n", scaled);
  setIntProperty(out, nsBBOutput::EmlRblScore, scaled);
  if (scaled >= s.threshold) {
    setIntProperty(out, nsBBOutput::EmlScore, scaled);
    setByteProperty(out, nsBBOutput::EmlSpam, 1);
  } else if (c.verdict.errorsFlag) {
    throwProblems(c.verdict);
  }
}

void runBlackWhiteOnly(SChainCall& c) {
  const SDispatcherSession& s = requireSession(c);
  BBInt* out = outBox(c);
  setIntProperty(out, nsBBOutput::EmlScore, 0);
  setByteProperty(out, nsBBOutput::EmlSpam, 0);
  setByteProperty(out, nsBBOutput::EmlLegit, 0);
  setIntProperty(out, nsBBOutput::EmlThreshold, s.threshold);
  if (c.item && c.manager) run(c, kBWFilterName, 0, nsBBItem::EmlStateBW);
  const SListFlags flags = copyListFlags(itemBox(c), out);
  if (flags.white) {
    AS_TRACE(AS_TRACE_INFO, "**** Whitelist!\n");
    setByteProperty(out, nsBBOutput::EmlLegit, 1);
    setIntProperty(out, nsBBOutput::EmlScore, 0);
  } else if (flags.black) {
    AS_TRACE(AS_TRACE_INFO, "**** BLACKlist!\n");
    setByteProperty(out, nsBBOutput::EmlSpam, 1);
    setIntProperty(out, nsBBOutput::EmlScore, 1000);
  } else if (c.verdict.errorsFlag) {
    throwProblems(c.verdict);
  }
}

void runCloudAndRbl(SChainCall& c) {
  const SDispatcherSession& s = requireSession(c);
  SVerdictData& v = c.verdict;
  BBInt* out = outBox(c);
  setIntProperty(out, nsBBOutput::EmlThreshold, s.threshold);
  setIntProperty(out, nsBBOutput::EmlScore, 0);
  setByteProperty(out, nsBBOutput::EmlSpam, 0);
  setByteProperty(out, nsBBOutput::EmlLegit, 0);
  if (stepCloud(c, kVerbCloudAndRbl) != 1) {
    const int32_t r = runRblFilter(c, kVerbRblSecond);  // not clamped here
    recordRblScore(c, s.threshold, r);
    if (r >= s.threshold) spamFold(v, r);
  }
  v.level = verdictLevel(v.score, s.threshold, v.level);
  setIntProperty(out, nsBBOutput::EmlLevel, v.level);
  setIntProperty(out, nsBBOutput::EmlScore, v.score);
  setByteProperty(out, nsBBOutput::EmlSpam, v.spam);
  setByteProperty(out, nsBBOutput::EmlLegit, v.legit);
}

// ---- Helpers -------------------------------------------------------------------

int32_t verdictLevel(int32_t score, int32_t threshold, int32_t current) {
  if (score < threshold) return 0;
  for (int i = 0; i < 9; ++i)
    if (kLevelTable[i] < score) return 9 - i;
  return current;
}

int32_t scaleToThreshold(int32_t threshold, int32_t score) {
  return static_cast<int32_t>(static_cast<int64_t>(threshold) * score / 1000);
}

int32_t getIntProperty(BBInt* box, uint32_t id, int32_t fallback) {
  const int32_t* value = findIntProperty(box, id);
  return value ? *value : fallback;
}

double getDoubleProperty(BBInt* box, uint32_t id, double fallback) {
  if (!box) return fallback;
  double value = fallback;
  box->Get(id, BB_TYPE_DOUBLE, 0, &value, fallback);
  return value;
}

uint8_t getByteProperty(BBInt* box, uint32_t id, uint8_t fallback) {
  if (!box) return fallback;
  const auto* value = static_cast<const uint8_t*>(box->Get(id, BB_TYPE_BYTE, 0, nullptr));
  return value ? *value : fallback;
}

const int32_t* findIntProperty(BBInt* box, uint32_t id) {
  return box ? static_cast<const int32_t*>(box->Get(id, BB_TYPE_INT, 0, nullptr)) : nullptr;
}

const ascommon::sstring* findTextProperty(BBInt* box, uint32_t id) {
  return box ? static_cast<const ascommon::sstring*>(box->Get(id, BB_TYPE_TEXT, 1, nullptr)) : nullptr;
}

const ascommon::usstring* findWideTextProperty(BBInt* box, uint32_t id) {
  return box ? static_cast<const ascommon::usstring*>(box->Get(id, BB_TYPE_WTEXT, 1, nullptr)) : nullptr;
}

void setByteProperty(BBInt* box, uint32_t id, uint8_t value) {
  if (box) box->Set(id, BB_TYPE_BYTE, 0, static_cast<int>(value));
}

void setIntProperty(BBInt* box, uint32_t id, int32_t value) {
  if (box) box->Set(id, BB_TYPE_INT, 0, static_cast<int>(value));
}

void setDoubleProperty(BBInt* box, uint32_t id, double value) {
  if (box) box->Set(id, BB_TYPE_DOUBLE, 0, value);
}

void setTextProperty(BBInt* box, uint32_t id, const char* text) {
  if (box && text) box->SetText(id, text);
}

void setWideTextProperty(BBInt* box, uint32_t id, const ascommon::usstring& text) {
  if (box && !text.isNull()) box->Set(id, BB_TYPE_WTEXT, 1, &text);
}

SListFlags copyListFlags(BBInt* item, BBInt* out) {
  const SListFlags flags{getByteProperty(item, nsBBItem::EmlBWWhitelisted, 0),
                         getByteProperty(item, nsBBItem::EmlBWBlacklisted, 0)};
  setByteProperty(out, nsBBOutput::EmlWhitelisted, flags.white);
  setByteProperty(out, nsBBOutput::EmlBlacklisted, flags.black);
  return flags;
}

void copyListExpression(BBInt* item, BBInt* out) {
  const ascommon::usstring* expression = findWideTextProperty(item, nsBBItem::EmlBWMatchedExpression);
  if (!expression || expression->empty()) return;
  const ascommon::usstring copy(*expression);  // store results are read at once
  setWideTextProperty(out, nsBBOutput::EmlListExpression, copy);
}

}  // namespace nsEmlModules
