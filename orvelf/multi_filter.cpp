/*
 * Runs one test on a parsed message per call and stores the outcome as byte flags in the item's
 * BBInt store. ProcessEntity wraps the item's box in a facilitator, finds the session's settings
 * and hands both to runEntity, whose switch picks the test by verb. ApplySessionSettings fills
 * those settings beforehand; the tests just read them. The two character share tests count nothing
 * themselves: they rely on a statistics text that must already be in the store. The charset test
 * goes from the root headers to the HTML parts and then to the plain text parts, and stops at the
 * first hit.
 */
#include "orvelf/multi_filter.h"

#include <cstring>
#include <algorithm>
#include <functional>
#include <new>
#include <string_view>

#include "common/bb_ids.h"
#include "common/emlitem.h"
#include "common/stowkit_api.h"
#include "common/string_utils.h"
#include "engines/htmlparser/bb_facilitator.h"
#include "glyphkit/string_info_parser.h"

namespace nsEmlModules {

using nsEmlComponents::CBBFacilitator;
using nsEmlComponents::CHeader;
using HeaderMap = ascommon::CMap<ascommon::sstring, CHeader*>;

namespace {

// The well-known spam test string. It is compared byte for byte, so a copy in lower case or with a
// line break inside is no match.
constexpr std::string_view kGtube = "XJS*C4JDBQADN1.NSBN3*2IDNEN*GTUBE-STANDARD-ANTI-UBE-TEST-EMAIL*C.34X";

// Case does not matter in these tables, but punctuation does, which is why SHIFT-JIS and SHIFT_JIS
// are both listed.
constexpr const char* kAsianCharsets[] = {"BIG5",        "BIG5-HKSCS",  "GB2312",    "GBK",       "GB18030", "HZ",
                                          "ISO-2022-CN", "EUC-JP",      "EUC-TW",    "ISO-2002-JP", "ISO-2022-JP",
                                          "SHIFT-JIS",   "SHIFT_JIS",   "EUC-KR",    "JHC",       "JOHAB",   "ISO-2022-KR"};
// These names are in kAsianCharsets too. With excludeJapanese set, TestCharset lets them through
// before it reads that table; a Japanese name added there but not here would still count as Asian.
constexpr const char* kJapaneseCharsets[] = {"EUC-JP", "ISO-2002-JP", "ISO-2022-JP", "SHIFT-JIS", "SHIFT_JIS"};
// Shares no name with the Asian table, so a charset belongs to one group at most and the asian
// flag is unambiguous.
constexpr const char* kCyrillicCharsets[] = {"KOI-8",      "WINDOWS-1251", "IBM-855", "ISO-8859-5", "ISO-IR-111",
                                             "KOI8-R",     "MACCYRILIC",   "CP-866",  "KOI8-U",     "MACUKRAINIAN"};
// The counts of these groups are added up as the Asian characters. One negative count ends the
// test as no hit, so an added group must be one that the parser can count.
constexpr const char* kAsianGroups[] = {"CentralAsian", "SouthAsian", "SoutheastAsian", "EastAsian"};

// Folds just a to z, so the result does not depend on the locale. Neither pointer may be null.
bool equalsIgnoreCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  // At least one string has ended here. They are equal if both have: "EUC-KR" against "EUC-KRX"
  // leaves 0 against 'X' and gives false.
  return *a == *b;
}

// N is deduced from the array, so a table can grow without a count to keep in step. A null name
// must be caught by the caller, as TestCharset does.
template <size_t N>
bool inTable(const char* name, const char* const (&table)[N]) {
  for (const char* entry : table)
    if (equalsIgnoreCase(name, entry)) return true;
  return false;
}

// Turns a failed store into an exception, which ends the verb. The text goes through "%s", so a
// percent sign in it is not taken as a format.
void setFlag(BBInt* store, uint32_t id, int value, const char* failure) {
  if (store->Set(id, BB_TYPE_BYTE, 0, value) != 0) AS_THROW(ASMemException, AS_TRACE_ERROR, "%s", failure);
}

// Every decoded byte is searched (a NUL inside the text does not end it),
// linearly: the searcher's table is built once per call.
bool containsGtube(const ascommon::sstring& text) {
  // Checked first because the view below is built from this pointer and the text's length, and a
  // null pointer is valid there only with length 0.
  if (!text.c_str()) return false;
  const std::string_view haystack(text.c_str(), text.length());
  // The searcher keeps iterators into kGtube rather than a copy, so the pattern must live at least
  // as long; as a namespace constant it does.
  const std::boyer_moore_horspool_searcher searcher(kGtube.begin(), kGtube.end());
  return std::search(haystack.begin(), haystack.end(), searcher) != haystack.end();
}

// A template, so that the plain text and the HTML lists share one loop. A missing list and null
// entries count as no hit. Bodies are searched one by one, so a marker split over two of them is
// not found.
template <typename Bodies>
bool anyHasGtube(const Bodies* bodies) {
  if (!bodies) return false;
  for (const auto* body : *bodies)
    if (body && containsGtube(body->m_mbsText)) return true;
  return false;
}

// The statistics text of the item, or null.
const ascommon::sstring* statisticsOf(BBInt* store) {
  // A borrowed pointer: the callers read the text and do not free it.
  auto* text = static_cast<const ascommon::sstring*>(store->Get(nsBBItem::EmlCharStatistics, BB_TYPE_TEXT, 1, nullptr));
  if (!text) AS_TRACE(AS_TRACE_INFO, "Error: Cannot get character statistics\n");
  return text;
}

// True when the Asian share is above the allowed percent and the text does not pass as Japanese.
// With 120 Asian characters of 200 the share is 60, above a limit of 50. If 30 of the 120 are
// kana, that is 25 percent, above the default 20, and with excludeJapanese set the result turns
// false.
bool asianShareAbove(BBInt* store, const SMultiSessionData& data) {
  if (data.asianCharsets == 0) return false;
  const ascommon::sstring* text = statisticsOf(store);
  if (!text) return false;
  StringInfoParser parser(*text);
  const double total = parser.getTotalWithoutOther();
  // Guards the division below; a text with nothing counted has no share.
  if (total <= 0) return false;
  // 64 bits, since four int32 counts can add up to more than an int32 holds.
  int64_t asian = 0;
  for (const char* group : kAsianGroups) {
    const int32_t count = parser.getGroupCount(group);
    // A negative count means the statistics cannot be used: no hit, rather than a share worked out
    // from some of the groups.
    if (count < 0) return false;
    asian += count;
  }
  int64_t japanese = 0;
  // Kana alone marks a text as Japanese, because Han characters are shared with Chinese.
  if (data.excludeJapanese) {
    for (const char* script : {"Hiragana", "Katakana"}) {
      const int32_t count = parser.getScriptCount(script);
      if (count < 0) return false;
      japanese += count;
    }
  }
  const double percent = static_cast<double>(asian) / total * 100.0;
  AS_TRACE(AS_TRACE_INFO, "AsianCharDetection: Total %d; Asian %d; Japanese %d; Percent %d\n",
           static_cast<int32_t>(total), static_cast<int32_t>(asian), static_cast<int32_t>(japanese),
           static_cast<int32_t>(percent));
  // Strictly above, so a share equal to the limit is no hit: with the default of 100 a purely
  // Asian text still passes.
  bool result = percent > static_cast<double>(data.allowedAsianPercent);
  if (data.excludeJapanese && result) {
    // asian is positive here: its share was above a percent that is at least 0.
    const double japanesePercent = static_cast<double>(japanese) / static_cast<double>(asian) * 100.0;
    if (japanesePercent > static_cast<double>(data.japaneseMinPercent)) result = false;
  }
  return result;
}

// The Asian test's steps with one script and no exemption: 30 Cyrillic characters of 120 are 25
// percent, above a limit of 20 but not above one of 25.
bool cyrillicShareAbove(BBInt* store, const SMultiSessionData& data) {
  if (data.cyrillicCharsets == 0) return false;
  const ascommon::sstring* text = statisticsOf(store);
  if (!text) return false;
  StringInfoParser parser(*text);
  const double total = parser.getTotalWithoutOther();
  if (total <= 0) return false;
  const int32_t cyrillic = parser.getScriptCount("Cyrillic");
  if (cyrillic < 0) return false;
  const double percent = static_cast<double>(cyrillic) / total * 100.0;
  AS_TRACE(AS_TRACE_INFO, "CyrillicCharDetection: Total %d; Cyrilic %d; Percent %d\n", static_cast<int32_t>(total),
           cyrillic, static_cast<int32_t>(percent));
  return percent > static_cast<double>(data.allowedCyrillicPercent);
}

}  // namespace

CMultiFilter::CMultiFilter(const ascommon::sstring& name) {
  m_moduleType = MODULE_TYPE_FILTER;
  m_name = name;
}

CMultiFilter::~CMultiFilter() { AS_TRACE(AS_TRACE_INFO, "Multipurpose Filter destructor\n"); }

int32_t CMultiFilter::ApplySessionSettings(uint64_t session) {
  return settingsCall(*this, true, [&]() -> int32_t {
    nobjSessionInfo* info = m_sessions.lookup(session);
    auto* data = info ? static_cast<SMultiSessionData*>(info->sessionData) : nullptr;
    // An unknown session and a session without data are treated alike.
    if (!data) AS_THROW(ASInternalException, AS_TRACE_ERROR, "No session data struct!");
    // The four switches are reduced to exactly 0 or 1, because runEntity compares some of them
    // with 1: a setting of 5 must be stored as 1 to switch its test on.
    data->sexuallyExplicit = settingInt(u"/eml/filter/multi/SexuallyExplicit", 0, session) != 0 ? 1 : 0;
    data->asianCharsets = settingInt(u"/eml/filter/multi/AsianCharsets", 0, session) != 0 ? 1 : 0;
    data->cyrillicCharsets = settingInt(u"/eml/filter/multi/CyrilicCharsets", 0, session) != 0 ? 1 : 0;
    data->excludeJapanese = settingInt(u"/eml/filter/multi/charset/AsianExcludeJapanese", 0, session) != 0 ? 1 : 0;
    // The fallbacks here and below repeat the initial values in SMultiSessionData. Change both
    // together, or a session behaves differently before and after its first settings call.
    data->japaneseMinPercent = settingInt(u"/eml/filter/multi/charset/JapaneseMinPercent", 20, session);
    data->allowedAsianPercent = settingInt(u"/eml/filter/multi/PercentOfAllowedAsianChars", 100, session);
    data->allowedCyrillicPercent = settingInt(u"/eml/filter/multi/PercentOfAllowedCyrillicChars", 100, session);
    data->maxFileSize = settingInt(u"/eml/filter/multi/MaxFileSize", 0, session);
    // The manager runs only enabled sessions.
    info->enabled = IsEnabled(session) ? 1 : 0;
    return 0;
  });
}

// The global switch wins over the filter's own, which is on by default. Just the value 1 counts as
// on; a 2 does not.
bool CMultiFilter::IsEnabled(uint64_t session) {
  if (settingInt(u"/eml/global/AllFiltersEnabled", 0, session) == 1) return true;
  return settingInt(u"/eml/filter/multi/Enabled", 1, session) == 1;
}

// A placeholder: nothing reads the multipurpose filter's shared data.
void* CMultiFilter::CreateSharedData() { return ascommon::hostAlloc(1); }

// The block came from hostAlloc, so it has to go back through hostFree and not through delete.
void CMultiFilter::ReleaseSharedData(void* data) { ascommon::hostFree(data); }

int32_t CMultiFilter::ApplySharedSettings() { return 0; }

// A failed allocation gives null instead of an exception; the methods that fetch the session data
// test for null.
void* CMultiFilter::CreateSessionData() { return new (std::nothrow) SMultiSessionData(); }

// The cast must name the type that CreateSessionData made, since it decides which destructor and
// operator delete run.
void CMultiFilter::ReleaseSessionData(void* data) { delete static_cast<SMultiSessionData*>(data); }

int32_t CMultiFilter::GetStatus(uint64_t, BBInt*) { return 0; }
int32_t CMultiFilter::Reserved9() { return 0; }

// One answer for all verbs: the charset test needs the headers and the GTUBE test the bodies.
uint8_t CMultiFilter::GetRequiredBreaker(uint32_t) { return BREAK_HEADERS_BODY; }

// Decides whether a charset name is a hit under the session's switches. asian is set to 1 on an
// Asian hit and otherwise left alone, so the caller must start it at 0. "euc-jp" is a hit with
// asian 1 when asianCharsets is on, and no hit once excludeJapanese is on as well.
bool CMultiFilter::TestCharset(const char* charset, const SMultiSessionData& data, uint8_t& asian) {
  if (!charset) return false;
  if (data.excludeJapanese && inTable(charset, kJapaneseCharsets)) return false;
  if (data.asianCharsets && inTable(charset, kAsianCharsets)) {
    asian = 1;
    return true;
  }
  // A true result with asian still 0 is how callers recognise a Cyrillic hit.
  return data.cyrillicCharsets && inTable(charset, kCyrillicCharsets);
}

// A Content-Type without a matching charset falls through to the Subject. Missing headers are a
// plain false, whereas an entry that is null or of the wrong type throws.
bool CMultiFilter::CheckCharsetHeaders(HeaderMap* headers, const SMultiSessionData& data, uint8_t& asian) {
  if (!headers) return false;
  if (CHeader** found = headers->lookup(ascommon::sstring("CONTENT-TYPE"))) {
    AS_TRACE(AS_TRACE_INFO, "checking Content-Type header\n");
    // The map holds base pointers. The cast gives null both for another header class and for a
    // null entry, so the check below covers both.
    auto* contentType = dynamic_cast<nsEmlComponents::CHeaderContentType*>(*found);
    if (!contentType) AS_THROW(ASInternalException, AS_TRACE_ERROR, "Dynamic conversion failed");
    const char* charset = contentType->m_strCharset.c_str();
    // A null charset is replaced for the trace because "%s" must not get a null pointer;
    // TestCharset handles null itself.
    AS_TRACE(AS_TRACE_INFO, "Content-Type: charset: %s\n", charset ? charset : "");
    if (TestCharset(charset, data, asian)) {
      AS_TRACE(AS_TRACE_INFO, "Content-Type: hit %s charset\n", asian ? "asian" : "cyrilic");
      return true;
    }
  }
  CHeader** subject = headers->lookup(ascommon::sstring("SUBJECT"));
  if (!subject) return false;
  AS_TRACE(AS_TRACE_INFO, "checking Subject header\n");
  // The base class's charset is used here, so a null check is enough and no cast is needed.
  if (!*subject) AS_THROW(ASInternalException, AS_TRACE_ERROR, "Dynamic conversion failed");
  const char* charset = (*subject)->m_strCharset.c_str();
  AS_TRACE(AS_TRACE_INFO, "Subject: charset: %s\n", charset ? charset : "");
  if (TestCharset(charset, data, asian)) {
    AS_TRACE(AS_TRACE_INFO, "Subject: hit %s charset\n", asian ? "asian" : "cyrilic");
    return true;
  }
  return false;
}

// A verb that is switched off, or lacks the parts it needs, mostly returns without writing, so an
// absent flag means not tested and a 0 means tested without a hit. The two share verbs differ:
// they write 0 even when switched off.
void CMultiFilter::runEntity(CBBFacilitator& bb, const SMultiSessionData& data, uint32_t verb) {
  BBInt* store = bb.getBBObject();
  switch (verb) {
    case kVerbGtube: {
      AS_TRACE(AS_TRACE_INFO, "Running GTUBE test\n");
      // No setting turns this test off. The HTML bodies are searched only when the plain text ones
      // have no hit.
      if (anyHasGtube(bb.getTextPlainBodies())) {
        setFlag(store, nsBBItem::EmlMultiGtubeHit, 1, "Allocation error!");
        AS_TRACE(AS_TRACE_INFO, "Hit the GTUBE on a text part!\n");
      } else if (anyHasGtube(bb.getTextHtmlBodies())) {
        setFlag(store, nsBBItem::EmlMultiGtubeHit, 1, "Allocation error!");
        AS_TRACE(AS_TRACE_INFO, "Hit the GTUBE in a html part!\n");
      } else {
        setFlag(store, nsBBItem::EmlMultiGtubeHit, 0, "Allocation error!");
      }
      return;
    }
    case kVerbSexuallyExplicit: {
      AS_TRACE(AS_TRACE_INFO, "Runnig sexually explicit test\n");
      if (data.sexuallyExplicit != 1) return;
      int result = 0;
      const ascommon::sstring* subject = bb.getSubject();
      if (subject && subject->c_str()) {
        const char* text = subject->c_str();
        const char* found = ascommon::stristr(text, "sexually-explicit");
        if (!found) found = ascommon::stristr(text, "sexually explicit");
        // The phrase must start at offset 0 or 1, which leaves room for one character such as a
        // bracket: "[sexually explicit]" gives 1 and hits, "Re: sexually explicit" gives 4 and
        // does not.
        if (found && found - text <= 1) result = 1;
      }
      setFlag(store, nsBBItem::EmlMultiSexuallyExplicit, result, "Allocation error!");
      return;
    }
    case kVerbCharsets: {
      AS_TRACE(AS_TRACE_INFO, "Runnnig charset detection\n");
      AS_TRACE(AS_TRACE_INFO, "running charset detection\n");
      if (data.asianCharsets != 1 && data.cyrillicCharsets != 1) return;
      // Shared by all the header checks of this verb. They stop at the first hit, so a 1 here
      // belongs to that hit.
      uint8_t asian = 0;
      const char* failure = "Allocation error!";
      AS_TRACE(AS_TRACE_INFO, "checking root part headers\n");
      if (bb.getHeadersMap() && CheckCharsetHeaders(bb.getHeadersMap(), data, asian)) {
        setFlag(store, nsBBItem::EmlMultiCharsetHit, 1, failure);
        setFlag(store, nsBBItem::EmlMultiCharsetAsian, asian, failure);
        return;
      }
      nsBreakerStructs::CPartsContainer* container = bb.getPartsContainer();
      if (!container) return;
      // Captures asian by reference, so a hit in a part reaches the flags written below. A null
      // list throws, a null part is skipped.
      auto scan = [&](nsBreakerStructs::CPartsArray* parts, bool html) {
        if (!parts) AS_THROW(ASMemException, AS_TRACE_ERROR, "Memory problems");
        const uint64_t n = parts->getSize();
        for (uint64_t i = 0; i < n; ++i) {
          if (html)
            AS_TRACE(AS_TRACE_INFO, "checking headers for HTML part %d of %d\n", static_cast<int32_t>(i + 1),
                     static_cast<int32_t>(n));
          else
            AS_TRACE(AS_TRACE_INFO, "checking headers for text part %d of %d\n", static_cast<int32_t>(i + 1),
                     static_cast<int32_t>(n));
          const nsEmlComponents::CPart* part = (*parts)[i];
          // The part is const but CheckCharsetHeaders takes a non-const map. It just looks entries
          // up, and has to stay that way for this cast to hold.
          if (part && CheckCharsetHeaders(const_cast<HeaderMap*>(&part->m_mapHeaders), data, asian)) return true;
        }
        return false;
      };
      // The first hit decides the kind: with both groups on, a Cyrillic HTML part before an Asian
      // text part is stored as hit 1, asian 0.
      if (scan(container->getTextHtmlParts(), true)) {
        setFlag(store, nsBBItem::EmlMultiCharsetHit, 1, failure);
        setFlag(store, nsBBItem::EmlMultiCharsetAsian, asian, failure);
        return;
      }
      const bool hit = scan(container->getTextPlainParts(), false);
      setFlag(store, nsBBItem::EmlMultiCharsetHit, hit ? 1 : 0, failure);
      setFlag(store, nsBBItem::EmlMultiCharsetAsian, asian, failure);
      return;
    }
    case kVerbSize: {
      AS_TRACE(AS_TRACE_INFO, "Running the detection of huge files\n");
      // Zero or less means no limit. The check also keeps the cast below valid, since a negative
      // limit would become a huge unsigned one.
      if (data.maxFileSize <= 0) return;
      nsBreakerStructs::CPartsContainer* container = bb.getPartsContainer();
      const nsEmlComponents::CPart* root = container ? container->getRootPart() : nullptr;
      IMimeEntity* entity = root ? root->m_pMimeNode : nullptr;
      if (!entity) return;
      // Starts at 0, so if GetSize writes nothing the message counts as not too large.
      uint32_t size = 0;
      entity->GetSize(&size);
      // With a limit of 1000, a size of 1000 gives 0 and 1001 gives 1.
      const int large = size > static_cast<uint32_t>(data.maxFileSize) ? 1 : 0;
      setFlag(store, nsBBItem::EmlMultiTooLarge, large, "Memory problems when inseting into bbext");
      return;
    }
    case kVerbAsianShare:
      AS_TRACE(AS_TRACE_INFO, "Running asian character detection\n");
      setFlag(store, nsBBItem::EmlMultiAsianShare, asianShareAbove(store, data) ? 1 : 0, "Allocation error!");
      return;
    case kVerbCyrillicShare:
      AS_TRACE(AS_TRACE_INFO, "Running cyrillic character detection\n");
      setFlag(store, nsBBItem::EmlMultiCyrillicShare, cyrillicShareAbove(store, data) ? 1 : 0, "Allocation error!");
      return;
    default:
      // An unknown verb is traced but not reported: ProcessEntity still returns 0.
      AS_TRACE(AS_TRACE_ERROR, "MultiFilter invalid verb\n");
      return;
  }
}

int32_t CMultiFilter::ProcessEntity(uint64_t session, CEmlItem* item, uint32_t verb) {
  return moduleCall(*this, ModuleLock::None, "Module %s failed to process entity with message: %s", [&]() -> int32_t {
    AS_TRACE(AS_TRACE_INFO, "EML MultiPurpose Filter processing item...\n");
    AS_TRACE(AS_TRACE_INFO, "EML Muiltipurpose: creating the bb facilitator...\n");
    // Item, facilitator and session data are checked in turn, and each failure throws inside the
    // moduleCall lambda, so runEntity starts with all of them present.
    if (!item || !item->itemBox) AS_THROW(ASBadPtrException, AS_TRACE_ERROR, "invalid item");
    CBBFacilitator bb(item->itemBox);
    if (bb.init() != 0) AS_THROW(ASException, AS_TRACE_ERROR, "Problems creating the facilitator");
    nobjSessionInfo* info = m_sessions.lookup(session);
    auto* data = info ? static_cast<SMultiSessionData*>(info->sessionData) : nullptr;
    if (!data) AS_THROW(ASInternalException, AS_TRACE_ERROR, "No data struct for current session");
    runEntity(bb, *data, verb);
    return 0;
  });
}

int32_t CMultiFilter::ProcessCommand(uint64_t, uint32_t, BBInt*) { return 0; }

}  // namespace nsEmlModules
