// The spam stamp: a one-line, human-readable summary of what the filter chain
// found for one message (output 100, which the performer puts into the
// spam-stamp header) and a compact JSON form of the same findings (output
// 22043), built from what the filters left in the item's two stores after
// the verdict was written.
//
// Text form: " Build: [...], Multi: [...], ..., <categories>, total: S(T)".
// Each module section is "Name: [state word, score text, findings]"; a module
// that is disabled shows only "Disabled", a module whose state is absent or
// "not found" has no section. The JSON form has one member per filter that
// found something, plus "spam" and "score"; when no filter found anything it
// is not written.
//
// The reader (ParseStamp and its helpers) turns a stamp text back into a
// SpamStampData: findings, scores and the total; state words, run times and
// most texts are not read back.
//
// Contract:
// - CSpamStamp has no state: one object serves every thread; each call works
//   only on the stores it is given and on its own record.
// - Every property is read once and only as its documented type; an absent
//   property (or a null item store) takes the record's default.
// - The cloud filter's details (output 22022) are hostile network data: text
//   that is not JSON, JSON that is not an object, or a cache whose counts are
//   not 32-bit integers leaves the affected member ("rtda", the cache text)
//   out with a trace; it never fails the stamp.
// - Numbers are formatted into buffers large enough for any value of their
//   type; nothing is cut.
// - Linear in the size of the stores' texts; the cache ranking is a heap over
//   the cache entries (n log n).
#pragma once

#include <json/json.h>

#include <cstddef>
#include <cstdint>

#include "common/bb_ids.h"
#include "common/host_alloc.h"
#include "common/map.h"
#include "common/sstring.h"

class BBInt;

namespace nsEmlModules {

// The dispatcher's map from state key to run-time text (output 22044).
using StampRunTimes = ascommon::CMap<int, ascommon::sstring>;

// Filter-call statuses as the dispatcher leaves them under the state keys.
enum : int32_t {
  STAMP_STATE_DISABLED = -560,
  STAMP_STATE_ENABLED = -561,
  STAMP_STATE_ABSENT = -562,
  STAMP_STATE_NOT_FOUND = -563,
  STAMP_STATE_EXCEPTION = -564,
  STAMP_STATE_NONE = -565,  // a section without a module (Build)
};

// A score that is absent; it is never shown.
inline constexpr uint32_t kStampNoScore = 7474;

// Positions of the module states in SpamStampData::states.
enum StampModule : uint32_t {
  STAMP_MODULE_RBL = 0,
  STAMP_MODULE_BW,
  STAMP_MODULE_APM,
  STAMP_MODULE_SURBL,
  STAMP_MODULE_IMG,
  STAMP_MODULE_URL,
  STAMP_MODULE_SGN,
  STAMP_MODULE_MULTI,
  STAMP_MODULE_RTDA,
  STAMP_MODULE_COUNT
};

// State keys of the modules, in StampModule order.
inline constexpr uint32_t kStampStateKeys[STAMP_MODULE_COUNT] = {
    nsBBItem::EmlStateRbl,   nsBBItem::EmlStateBW,  nsBBItem::EmlStateApm,        nsBBItem::EmlStateSurbl,
    nsBBItem::EmlStateImage, nsBBItem::EmlStateUrl, nsBBItem::EmlStateSignatures, nsBBItem::EmlStateMulti,
    nsBBItem::EmlStateRtda};

// Everything one stamp shows; built, filled and destroyed within one
// CreateSpamStamp call (or filled by ParseStamp). Defaults are those of an
// absent property.
struct SpamStampData {
  uint8_t gtubeHit = 0;
  uint8_t sexuallyExplicit = 0;
  uint8_t charsetHit = 0;
  uint8_t charsetAsian = 0;
  uint8_t asianShareHit = 0;
  uint8_t cyrillicShareHit = 0;
  uint8_t largeFile = 0;
  uint8_t blackListed = 0;
  uint8_t whiteListed = 0;
  uint8_t fromEqualsTo = 0;
  ascommon::sstring listExpression{""};
  uint8_t surblHit = 0;
  ascommon::sstring surblListed{""};
  ascommon::sstring surblListName{""};
  uint8_t surblTimedOut = 0;
  uint32_t rblScore = kStampNoScore;
  uint32_t rblScaledScore = kStampNoScore;
  ascommon::sstring rblListed{""};
  ascommon::sstring rblListName{""};
  ascommon::sstring rblCleanCount{""};
  uint8_t rblTimedOut = 0;
  uint8_t rblSecondCheck = 0;
  uint8_t urlHit = 0;
  ascommon::sstring urlDomain{""};
  uint8_t imageHit = 0;
  uint32_t apmScore = kStampNoScore;
  ascommon::sstring apmFlags{""};
  uint8_t apmNmhit = 0;
  uint8_t apmEsps = 0;
  uint8_t apmCspn = 0;
  ascommon::sstring signatureName{""};
  uint32_t signatureScore = kStampNoScore;
  int32_t cloudDecision = -1;
  ascommon::sstring cloudDetails{""};
  ascommon::sstring cloudCache{""};
  uint32_t finalScore = 0;
  uint32_t threshold = 0;
  uint8_t phishing = 0;
  ascommon::sstring phishingText{""};
  uint8_t scam = 0;
  ascommon::sstring scamText{""};
  uint8_t extortion = 0;
  uint8_t malware = 0;
  uint8_t marketing = 0;
  uint8_t analysisThrew = 0;
  uint8_t breakingFailed = 0;
  ascommon::sstring errors{""};
  int32_t states[STAMP_MODULE_COUNT] = {STAMP_STATE_ABSENT, STAMP_STATE_ABSENT, STAMP_STATE_ABSENT,
                                        STAMP_STATE_ABSENT, STAMP_STATE_ABSENT, STAMP_STATE_ABSENT,
                                        STAMP_STATE_ABSENT, STAMP_STATE_ABSENT, STAMP_STATE_ABSENT};
  // Borrowed from the dispatcher's current call; only read.
  const StampRunTimes* runTimes = nullptr;
  // The JSON form, null while no filter found anything.
  Json::Value findings;
};

// One section of the text.
struct SpamStampSection {
  ascommon::sstring details{""};    // the findings joined by ", "
  ascommon::sstring name{""};
  ascommon::sstring stateWord{""};  // "Enabled", "Disabled", "Exception" or none
  ascommon::sstring scoreText{""};
  int32_t state = STAMP_STATE_ABSENT;

  // "name: [items]", or "" for a state that shows no section; sets the state
  // word.
  ascommon::sstring ToText();
  // Appends what ToText answers to text; false (nothing appended, the state
  // word kept) for a state that shows no section.
  bool AppendText(ascommon::sstring& text);
  // "Score: %u", or "Score: %u(%u)" when scaled is not kStampNoScore; nothing
  // when score is kStampNoScore.
  void SetScore(uint32_t score, uint32_t scaled);
};

class CSpamStamp : public ascommon::CHostAllocated {
 public:
  // The stamp step: writes output 100 (text) and, when a filter found
  // something, output 22043 (JSON). 0, or -11 when outputBox is null (nothing
  // written). itemBox may be null: its properties then count as absent.
  // Throws only when memory runs out.
  int32_t CreateSpamStamp(BBInt* itemBox, BBInt* outputBox, int32_t major, int32_t minor, int32_t build,
                          int32_t revision, ascommon::sstring dataVersion) const;

  // Fills the record and its findings JSON from the two stores.
  void GatherStampData(BBInt* itemBox, BBInt* outputBox, SpamStampData& data) const;
  // Appends the sections, the categories and the total to text (which the
  // stamp starts as " ").
  void BuildStampText(const SpamStampData& data, ascommon::sstring& text, int32_t major, int32_t minor,
                      int32_t build, int32_t revision, const ascommon::sstring& dataVersion) const;

  // When flag is set: section, then ", ".
  static void AppendSection(bool flag, const ascommon::sstring& section, ascommon::sstring& text);
  static void AppendSection(bool flag, const char* section, ascommon::sstring& text);
  // "%d.%d.%d.%d".
  static ascommon::sstring FormatEngineVersion(int32_t major, int32_t minor, int32_t build, int32_t revision);
  // label + score unless the score is kStampNoScore, "(" threshold ")" unless
  // the threshold is, ", " unless last.
  static void AppendTotal(ascommon::sstring& text, const char* label, uint32_t score, uint32_t threshold,
                          bool last);
  // Copies the `count` largest counts of hits (an object of objects of
  // integer counts) into result[group][name]. Ties leave in the order of a
  // binary max-heap fed in key order (push-heap, then pop-heap with the hole
  // sent to the larger child, the right one on a tie). Throws
  // std::runtime_error when hits or a group is not an object or a count is
  // not a 32-bit integer.
  static void RankTopHits(uint32_t count, const Json::Value& hits, Json::Value& result);

  // Details builders: when flag is set, ", " (when text is not empty) and
  // then value / name ": " value / name ": " number.
  // The forms with a zero-terminated value need no string made for it.
  static void AppendIf(ascommon::sstring& text, bool flag, const ascommon::sstring& value);
  static void AppendIf(ascommon::sstring& text, bool flag, const char* value);
  static void AppendNamedIf(ascommon::sstring& text, bool flag, const char* name, const ascommon::sstring& value);
  static void AppendNamedIf(ascommon::sstring& text, bool flag, const char* name, const char* value);
  static void AppendNamedIntIf(ascommon::sstring& text, bool flag, const char* name, int32_t value);
  // "t: " + the run time of stateKey, when the map holds it.
  static void AppendRunTime(ascommon::sstring& text, const StampRunTimes* runTimes, int32_t stateKey);
  // flag := whether needle occurs in text (ASCII case-insensitive); answers it.
  static bool ContainsText(const ascommon::sstring& text, const char* needle, uint8_t& flag);
  // An integer (type 1) or byte (type 0) property, or the default when it is
  // absent (or the store is null).
  static int32_t ReadInt(BBInt* store, uint32_t id, int32_t fallback);
  static uint8_t ReadByte(BBInt* store, uint32_t id, uint8_t fallback);

  // The reader. ParseStamp splits a stamp text at "]," into sections and a
  // tail (categories and total) and fills the fields it can read; the others
  // keep their values.
  void ParseStamp(const ascommon::sstring& stamp, SpamStampData& data) const;
  void ParseSection(const ascommon::sstring& section, SpamStampData& data) const;
  // score and scaled := the numbers of "Score: %u(%u)" or "Score: %u"; 0 when
  // absent or unreadable.
  static void ParseScore(const ascommon::sstring& text, uint32_t& score, uint32_t& scaled);
  // score and threshold := the numbers of "total: %u(%u)" or "total: %u".
  static void ParseTotal(const ascommon::sstring& text, uint32_t& score, uint32_t& threshold);
};

}  // namespace nsEmlModules
