/*
 * Turns what the filters left in two property stores, the message's and the output's, into a
 * one-line spam stamp and a JSON summary, and stores both in the output store. CreateSpamStamp
 * drives it: GatherStampData reads the stores into a SpamStampData and fills its JSON tree, then
 * BuildStampText lays out the text from that record, one bracketed section per module, then
 * categories and the total. The gathering must come first, since the text step reads no store
 * itself. Absent properties become fallbacks, and a reserved number, kStampNoScore, means "no
 * score". Cloud details that cannot be read are traced and left out rather than failing the stamp.
 */
#include "engines/spamstamp/spam_stamp.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/as_exceptions.h"
#include "common/as_services.h"
#include "common/bbint.h"
#include "common/json_compat.h"
#include "common/json_compat_stored.h"
#include "common/usstring.h"

namespace nsEmlModules {

using ascommon::sstring;

namespace {

// The version of the stamp format, shown in the Build section.
constexpr int32_t kStampFormat = 3;

// How many cache counts the stamp shows when the cloud's cache has more
// groups than that.
constexpr uint32_t kShownCacheHits = 3;

// Copies a narrow text property (type 5, flags 1) into out; false when it is
// absent. Store results must be read at once, hence the copy.
bool copyText(BBInt* store, uint32_t id, sstring& out) {
  // A null store counts as a store without the property. On a false answer out keeps its former
  // contents, so callers that reuse one string must test the result before they look at it.
  if (!store) return false;
  const auto* text = static_cast<const sstring*>(store->Get(id, BB_TYPE_TEXT, 1, nullptr));
  if (!text) return false;
  out = *text;
  return true;
}

// A JSON string of the bytes of text.
Json::Value jsonText(const sstring& text) {
  // A null c_str() is replaced so that both pointers belong to one array. The pointer-pair
  // constructor takes the length from them, so a zero byte inside the text does not cut it short.
  const char* begin = text.c_str() ? text.c_str() : "";
  return Json::Value(begin, begin + text.length());
}

sstring fromStd(const std::string& text) { return sstring(text.data(), text.size()); }

// A number in decimal, as printf's %d or %u writes it, at out; answers the
// end. out needs room for 11 characters.
template <typename Integer>
char* writeNumber(char* out, Integer value) {
  // std::to_chars writes no terminating zero, so callers either use the returned end as a length
  // or write the zero themselves. The longest 32-bit value, -2147483648, takes exactly 11
  // characters, so the call cannot run out of room.
  return std::to_chars(out, out + 11, value).ptr;
}

// The failed-filters text, read as wide text and written in the locale's
// narrow form. The dispatcher stores it narrow: a store that keeps only the
// form it was given answers the narrow read, and so does any store when the
// locale cannot write the wide text.
sstring readErrors(BBInt* item) {
  sstring errors("");
  if (!item) return errors;
  const auto* wide =
      static_cast<const ascommon::usstring*>(item->Get(nsBBItem::EmlFailedFilters, BB_TYPE_WTEXT, 1, nullptr));
  // The wide form is tried first and, once converted, returned even when it is empty. The narrow
  // read below runs when the wide one is absent or its conversion throws.
  if (wide) {
    try {
      errors = wide->to_sstring();
      return errors;
    } catch (const ASException& e) {
      // A name the locale cannot write must not cost the message its stamp.
      AS_TRACE(AS_TRACE_WARNING, " The failed filters are not written in the locale: %s\n", e.what());
      errors = "";
    }
  }
  // The result is not tested: if the narrow form is absent too, errors is still the empty string.
  copyText(item, nsBBItem::EmlFailedFilters, errors);
  return errors;
}

// Parses the cloud's details, or takes the value their writer left beside
// the store; false (traced) when they are not a JSON object. A null document
// counts as an empty object.
bool parseCloudDetails(BBInt* out, const sstring& raw, Json::Value& cloud) {
  try {
    // The order matters: the text is parsed only if no ready-made value could be taken. Both calls
    // stand inside the try because a std::runtime_error from either must only drop the cloud part,
    // not end the stamp.
    if (!jsoncompat::takeParsed(out, nsBBOutput::EmlCloudDetails, raw.c_str(), raw.length(), cloud) &&
        !jsoncompat::parse(raw.c_str(), raw.length(), cloud, true)) {
      AS_TRACE(AS_TRACE_WARNING, " The cloud details are not JSON: left out of the stamp\n");
      return false;
    }
  } catch (const std::runtime_error& e) {
    AS_TRACE(AS_TRACE_WARNING, " The cloud details cannot be read (%s): left out of the stamp\n", e.what());
    return false;
  }
  if (!jsoncompat::isObject(cloud)) {
    AS_TRACE(AS_TRACE_WARNING, " The cloud details are not a JSON object: left out of the stamp\n");
    return false;
  }
  return true;
}

// FastWriter text without its final line feed.
sstring compactJson(const Json::Value& value) {
  std::string text = jsoncompat::FastWriter().write(value);
  // The line feed is the last character, so one pop_back removes it. The test is needed because
  // pop_back on an empty std::string is undefined.
  if (!text.empty()) text.pop_back();
  return fromStd(text);
}

// The cache text of the cloud's details: the three largest counts when the
// cache has more hit groups than that, else the whole cache. Empty (traced)
// when the cache is not of the expected shape.
sstring cloudCacheText(const Json::Value& cloud) {
  try {
    if (!jsoncompat::isMember(cloud, "cache")) return sstring("");
    const Json::Value& cache = jsoncompat::member(cloud, "cache");
    const Json::Value& hits = jsoncompat::member(cache, "hits");
    // The size is the number of groups, not of the counts inside them: three groups of fifty
    // counts each still give the whole cache, while four groups of one count each are ranked and
    // cut to three counts. The ranked text starts at the group names, whereas the whole cache
    // keeps its "hits" level.
    if (hits.size() > kShownCacheHits) {
      Json::Value top;
      CSpamStamp::RankTopHits(kShownCacheHits, hits, top);
      return compactJson(top);
    }
    return compactJson(cache);
  } catch (const std::runtime_error& e) {
    AS_TRACE(AS_TRACE_WARNING, " The cloud cache cannot be read (%s): left out of the stamp\n", e.what());
  } catch (const Json::Exception& e) {
    // JsonCpp's exceptions derive from std::exception, not from std::runtime_error, so the handler
    // above would let them through.
    AS_TRACE(AS_TRACE_WARNING, " The cloud cache cannot be read (%s): left out of the stamp\n", e.what());
  }
  return sstring("");
}

// ---- Cache ranking ------------------------------------------------------------

struct HitEntry {
  // Both names point into the keys of the JSON value being ranked and are not copied. They hold
  // only while that value lives unchanged, and their lengths are kept so that the end never
  // depends on a terminating zero.
  const char* group;
  size_t groupLength;
  const char* name;
  size_t nameLength;
  int32_t count;
};

using HitHeap = std::vector<HitEntry, ascommon::host_allocator<HitEntry>>;

// Push-heap: the new last entry climbs while its parent is smaller.
void pushHit(HitHeap& heap, const HitEntry& entry) {
  // The push only makes room; the new slot is then treated as a hole and the entry is written
  // once, at its final place. With counts 9, 5, 3 and a new 7, the hole starts at index 3, the 5
  // moves down from index 1, the 9 stops the climb, and the heap reads 9, 7, 3, 5. An equal parent
  // stops the climb too.
  heap.push_back(entry);
  size_t hole = heap.size() - 1;
  while (hole > 0) {
    const size_t parent = (hole - 1) / 2;
    if (!(heap[parent].count < entry.count)) break;
    heap[hole] = heap[parent];
    hole = parent;
  }
  heap[hole] = entry;
}

// Pop-heap: the top leaves; the hole it leaves descends to the larger child
// (the right one when both are equal) down to the bottom, and the former last
// entry climbs from there.
void popHit(HitHeap& heap) {
  // The heap must not be empty, or this subtraction wraps around. RankTopHits tests for that
  // before each call.
  const size_t length = heap.size() - 1;  // entries that stay
  if (length == 0) {
    heap.pop_back();
    return;
  }
  // The last entry is kept aside because its slot disappears. From counts 9, 7, 8, 5 the hole at
  // the top takes the 8 from index 2, and the 5 lands there: 8, 7, 5. Which of several equal
  // counts leaves first depends on these exact moves, so another heap routine could change which
  // hits the stamp shows.
  const HitEntry last = heap[length];
  size_t hole = 0;
  size_t child = 0;
  // In this loop child is where the hole stands, and the bound admits only holes with two children
  // among the entries that stay. The right child is read first and given up only when it is
  // strictly smaller.
  while (child < (length - 1) / 2) {
    child = 2 * (child + 1);
    if (heap[child].count < heap[child - 1].count) --child;
    heap[hole] = heap[child];
    hole = child;
  }
  // An even number of staying entries leaves one parent without a right child, which the loop
  // above cannot handle. From counts 9, 7, 8 two stay: the 7 moves to the top, then the 8 climbs
  // over it, giving 8, 7.
  if ((length & 1) == 0 && child == (length - 2) / 2) {
    // A last parent with its left child only.
    child = 2 * (child + 1);
    heap[hole] = heap[child - 1];
    hole = child - 1;
  }
  while (hole > 0) {
    const size_t parent = (hole - 1) / 2;
    if (!(heap[parent].count < last.count)) break;
    heap[hole] = heap[parent];
    hole = parent;
  }
  heap[hole] = last;
  heap.pop_back();
}

// Gives the key with its length, taken from the iterator's end pointer. A null name becomes an
// empty one, so the pointer is always fit for building a std::string.
const char* memberName(const Json::Value::const_iterator& it, size_t& length) {
  const char* end = nullptr;
  const char* begin = it.memberName(&end);
  if (!begin) {
    length = 0;
    return "";
  }
  length = static_cast<size_t>(end - begin);
  return begin;
}

}  // namespace

// ---- Section --------------------------------------------------------------------

sstring SpamStampSection::ToText() {
  sstring text("");
  AppendText(text);
  return text;
}

// Writes nothing and answers false for a state outside the range or one that says the module was
// not found or left no state; emit relies on this to leave out the separator as well.
// STAMP_STATE_NONE is shown, but without a state word.
bool SpamStampSection::AppendText(sstring& text) {
  if (state < STAMP_STATE_NONE || state > STAMP_STATE_DISABLED || state == STAMP_STATE_NOT_FOUND ||
      state == STAMP_STATE_ABSENT)
    return false;
  const char* word = state == STAMP_STATE_EXCEPTION  ? "Exception"
                     : state == STAMP_STATE_ENABLED  ? "Enabled"
                     : state == STAMP_STATE_DISABLED ? "Disabled"
                                                     : nullptr;
  stateWord = word ? word : "";
  // A disabled module shows its word alone, as in "BW: [Disabled]", whatever score or details were
  // gathered for it.
  const bool shown = state != STAMP_STATE_DISABLED;

  // The items joined by ", ": each one written is non-empty.
  text.append(name);
  text.append(": [", 3);
  bool first = true;
  // The separator goes before each item but the first, so a skipped item leaves no stray comma.
  // The calls below fix the order state, score, details, as in "SGN: [Enabled, Score: 55, hit
  // signature: name]", regardless of the order in which the caller filled them.
  auto item = [&](bool flag, const sstring& value) {
    if (!flag) return;
    if (!first) text.append(", ", 2);
    text.append(value);
    first = false;
  };
  item(word != nullptr, stateWord);
  item(shown && !scoreText.empty(), scoreText);
  item(shown && !details.empty(), details);
  text.append("]", 1);
  return true;
}

// Scores 50 and 65 give "Score: 50(65)"; without a scaled score the brackets are left out. With no
// score at all scoreText stays as it was, even if a scaled one is given. The longest result, 29
// characters, fits the buffer.
void SpamStampSection::SetScore(uint32_t score, uint32_t scaled) {
  if (score == kStampNoScore) return;
  char buffer[50] = "Score: ";
  char* end = writeNumber(buffer + 7, score);
  if (scaled != kStampNoScore) {
    *end++ = '(';
    end = writeNumber(end, scaled);
    *end++ = ')';
  }
  scoreText.assign(buffer, static_cast<size_t>(end - buffer));
}

// ---- Small builders ---------------------------------------------------------------

void CSpamStamp::AppendSection(bool flag, const sstring& section, sstring& text) {
  // The separator follows the section, unlike in AppendIf, where it precedes the value. So
  // something must come after the last section; BuildStampText ends with the total for that.
  if (!flag) return;
  text.append(section);
  text.append(", ", 2);
}

void CSpamStamp::AppendSection(bool flag, const char* section, sstring& text) {
  if (!flag) return;
  text.append(section, std::char_traits<char>::length(section));
  text.append(", ", 2);
}

sstring CSpamStamp::FormatEngineVersion(int32_t major, int32_t minor, int32_t build, int32_t revision) {
  char buffer[48];  // four numbers of up to 11 characters, three points
  char* end = writeNumber(buffer, major);
  *end++ = '.';
  end = writeNumber(end, minor);
  *end++ = '.';
  end = writeNumber(end, build);
  *end++ = '.';
  end = writeNumber(end, revision);
  return sstring(buffer, static_cast<size_t>(end - buffer));
}

// A score of 50 and a threshold of 80 give "total: 50(80)" with the label "total: ". The label
// belongs to the score: with no score it is left out too, and only the bracketed threshold
// remains.
void CSpamStamp::AppendTotal(sstring& text, const char* label, uint32_t score, uint32_t threshold, bool last) {
  // Room for any 32-bit number: a threshold from the settings may exceed the
  // four digits of a verdict score.
  char number[12];
  if (score != kStampNoScore) {
    if (label) text.append(label, std::char_traits<char>::length(label));
    text.append(number, static_cast<size_t>(writeNumber(number, score) - number));
  }
  if (threshold != kStampNoScore) {
    const size_t n = static_cast<size_t>(writeNumber(number, threshold) - number);
    text.append("(", 1);
    text.append(number, n);
    text.append(")", 1);
  }
  if (!last) text.append(", ", 2);
}

// Joins values into a list: the separator is written only when text already holds something, so
// callers need not know which item comes first. An empty value is still appended, hence the
// callers' own tests for emptiness.
void CSpamStamp::AppendIf(sstring& text, bool flag, const sstring& value) {
  if (!flag) return;
  if (!text.empty()) text.append(", ", 2);
  text.append(value);
}

void CSpamStamp::AppendIf(sstring& text, bool flag, const char* value) {
  if (!flag) return;
  if (!text.empty()) text.append(", ", 2);
  text.append(value, std::char_traits<char>::length(value));
}

void CSpamStamp::AppendNamedIf(sstring& text, bool flag, const char* name, const sstring& value) {
  if (!flag) return;
  if (!text.empty()) text.append(", ", 2);
  if (name) text.append(name, std::char_traits<char>::length(name));
  text.append(": ", 2);
  text.append(value);
}

void CSpamStamp::AppendNamedIf(sstring& text, bool flag, const char* name, const char* value) {
  if (!flag) return;
  if (!text.empty()) text.append(", ", 2);
  if (name) text.append(name, std::char_traits<char>::length(name));
  text.append(": ", 2);
  text.append(value, std::char_traits<char>::length(value));
}

void CSpamStamp::AppendNamedIntIf(sstring& text, bool flag, const char* name, int32_t value) {
  // Eleven characters and the terminating zero, which is needed here because AppendNamedIf
  // measures the value up to its zero.
  char number[12];
  *writeNumber(number, value) = 0;
  AppendNamedIf(text, flag, name, number);
}

// Writes no separator of its own, so it must be the first to write into a section's details;
// moduleSection calls it before the other items are added. The run times are looked up by the
// number of the module's state property.
void CSpamStamp::AppendRunTime(sstring& text, const StampRunTimes* runTimes, int32_t stateKey) {
  if (!runTimes) return;
  const sstring* time = runTimes->lookup(stateKey);
  if (!time) return;
  text.append("t: ", 3);
  text.append(*time);
}

bool CSpamStamp::ContainsText(const sstring& text, const char* needle, uint8_t& flag) {
  size_t position = 0;
  flag = text.find_nocase(needle, position) ? 1 : 0;
  return flag != 0;
}

// The value is copied out at once, as store results must be. A null store and an absent property
// both give the fallback, which is how a null item passes through the gathering.
int32_t CSpamStamp::ReadInt(BBInt* store, uint32_t id, int32_t fallback) {
  if (!store) return fallback;
  const auto* value = static_cast<const int32_t*>(store->Get(id, BB_TYPE_INT, 0, nullptr));
  return value ? *value : fallback;
}

uint8_t CSpamStamp::ReadByte(BBInt* store, uint32_t id, uint8_t fallback) {
  if (!store) return fallback;
  const auto* value = static_cast<const uint8_t*>(store->Get(id, BB_TYPE_BYTE, 0, nullptr));
  return value ? *value : fallback;
}

// ---- Ranking ----------------------------------------------------------------------

void CSpamStamp::RankTopHits(uint32_t count, const Json::Value& hits, Json::Value& result) {
  // Puts the counts of all groups into one heap and takes the largest ones, so one group may fill
  // several places. With a: {x: 5, y: 9}, b: {z: 7} and a count of 2, the result is a: {y: 9}, b:
  // {z: 7}. JsonCpp keeps object keys sorted, so the result does not show the ranking order. A
  // wrong shape throws, which cloudCacheText catches.
  if (!jsoncompat::isObject(hits)) throw std::runtime_error("the cache hits are not an object");
  HitHeap heap;
  for (auto group = hits.begin(); group != hits.end(); ++group) {
    if (!jsoncompat::isObject(*group)) throw std::runtime_error("a cache hit group is not an object");
    // One entry serves the whole group: the group name is set once, and each hit overwrites name
    // and count before the heap takes a copy.
    HitEntry entry{};
    entry.group = memberName(group, entry.groupLength);
    for (auto hit = group->begin(); hit != group->end(); ++hit) {
      entry.name = memberName(hit, entry.nameLength);
      entry.count = jsoncompat::asInt(*hit);  // the only reading of the count
      pushHit(heap, entry);
    }
  }
  for (uint32_t taken = 0; taken < count && !heap.empty(); ++taken) {
    // This refers to the heap's own first slot, so it must be used up before popHit overwrites it.
    // The loop also ends when the heap runs empty, so fewer hits than asked for are no error.
    const HitEntry& top = heap.front();
    result[std::string(top.group, top.groupLength)][std::string(top.name, top.nameLength)] = top.count;
    popHit(heap);
  }
}

// ---- Gathering -------------------------------------------------------------------

void CSpamStamp::GatherStampData(BBInt* item, BBInt* out, SpamStampData& d) const {
  // The tree stays null until a finding is written, and that null is tested later to decide
  // whether there is a JSON stamp at all. Indexing it with [] for writing creates the member, so
  // each access below sits behind a test.
  Json::Value& json = d.findings;

  // Multipurpose filter; the large file comes last and clears the hit.
  d.gtubeHit = ReadByte(item, nsBBItem::EmlMultiGtubeHit, 0);
  d.sexuallyExplicit = ReadByte(item, nsBBItem::EmlMultiSexuallyExplicit, 0);
  d.charsetHit = ReadByte(item, nsBBItem::EmlMultiCharsetHit, 0);
  d.charsetAsian = ReadByte(item, nsBBItem::EmlMultiCharsetAsian, 0);
  // The two share flags go into the text only; they neither create the "multi" group nor set its
  // hit.
  d.asianShareHit = ReadByte(item, nsBBItem::EmlMultiAsianShare, 0);
  d.cyrillicShareHit = ReadByte(item, nsBBItem::EmlMultiCyrillicShare, 0);
  d.largeFile = ReadByte(item, nsBBItem::EmlMultiTooLarge, 0);
  if (d.gtubeHit) {
    json["multi"]["hit"] = 1;
    json["multi"]["gtube"] = 1;
  }
  if (d.sexuallyExplicit) {
    json["multi"]["hit"] = 1;
    json["multi"]["sexually"] = 1;
  }
  if (d.charsetHit) {
    json["multi"]["hit"] = 1;
    json["multi"]["charset"] = 1;
  }
  // A large message that also hit gtube ends up with hit 0, gtube 1 and largefile 1: the earlier
  // finding stays visible but no longer counts as a hit.
  if (d.largeFile) {
    json["multi"]["hit"] = 0;
    json["multi"]["largefile"] = 1;
  }

  // Black/white list; white wins.
  d.blackListed = ReadByte(item, nsBBItem::EmlBWBlacklisted, 0);
  d.whiteListed = ReadByte(item, nsBBItem::EmlBWWhitelisted, 0);
  d.fromEqualsTo = ReadByte(item, nsBBItem::EmlBWFromIsTo, 0);
  if (d.blackListed) json["bw"]["hit"] = 1;
  // Must follow the blacklist line: for an address on both lists this overwrites the 1 with 0. The
  // text stamp shows both entries in that case.
  if (d.whiteListed) json["bw"]["hit"] = 0;
  sstring text;
  if (copyText(item, nsBBItem::EmlBWMatchedExpression, text) && !text.empty()) {
    d.listExpression = text;
    json["bw"]["address"] = jsonText(text);
  }

  // URL block list.
  d.surblHit = ReadByte(item, nsBBItem::EmlSurblHit, 0);
  if (d.surblHit == 1) json["surbl"]["hit"] = 1;
  copyText(item, nsBBItem::EmlSurblListedDomain, d.surblListed);
  copyText(item, nsBBItem::EmlSurblListName, d.surblListName);
  // An absent property reads as 0 and so counts as timed out too. It shows only if the URI DNSBL
  // section itself is shown and not disabled.
  d.surblTimedOut = ReadInt(item, nsBBItem::EmlSurblAnswered, 0) == 0 ? 1 : 0;

  // RBL.
  if (copyText(item, nsBBItem::EmlRblListedAddress, text) && !text.empty()) {
    d.rblListed = text;
    json["rbl"]["hit"] = 1;
    json["rbl"]["ip"] = jsonText(text);
  }
  copyText(item, nsBBItem::EmlRblListName, d.rblListName);
  const int32_t clean = ReadInt(item, nsBBItem::EmlRblCleanCount, 0);
  // A count of zero leaves the string empty, and an empty string is what hides the "Clean" item in
  // the text.
  if (clean != 0) {
    char number[12];
    d.rblCleanCount.assign(number, static_cast<size_t>(writeNumber(number, static_cast<uint32_t>(clean)) - number));
  }
  d.rblSecondCheck = ReadByte(item, nsBBItem::EmlRblSecondCheck, 0);
  d.rblTimedOut = ReadByte(item, nsBBItem::EmlRblTimedOut, 0);
  // The mark for "no score" passes through the signed fallback and back to unsigned unchanged, so
  // it can be compared with kStampNoScore afterwards.
  d.rblScore = static_cast<uint32_t>(ReadInt(item, nsBBItem::EmlRblScore, static_cast<int32_t>(kStampNoScore)));
  d.rblScaledScore =
      static_cast<uint32_t>(ReadInt(item, nsBBItem::EmlRblScaledScore, static_cast<int32_t>(kStampNoScore)));

  // URL filter: the domain, not the flag, makes the JSON hit.
  d.urlHit = ReadByte(item, nsBBItem::EmlUrlHit, 0);
  if (copyText(item, nsBBItem::EmlUrlDomain, text) && !text.empty()) {
    d.urlDomain = text;
    json["url"]["hit"] = 1;
    json["url"]["domain"] = jsonText(text);
  }

  // Image filter.
  d.imageHit = ReadByte(item, nsBBItem::EmlImageHit, 0);
  if (d.imageHit == 1) json["img"]["hit"] = 1;

  // Pattern matching.
  d.apmScore = static_cast<uint32_t>(ReadInt(out, nsBBOutput::EmlApmScore, static_cast<int32_t>(kStampNoScore)));
  sstring flags;
  const bool haveFlags = copyText(item, nsBBItem::EmlApmHitFlags, flags) && !flags.empty();
  d.apmNmhit = ReadByte(item, nsBBItem::EmlApmNmhit, 0);
  d.apmEsps = ReadByte(item, nsBBItem::EmlApmEsps, 0);
  d.apmCspn = ReadByte(item, nsBBItem::EmlApmCspn, 0);
  if (haveFlags) {
    d.apmFlags = flags;
    Json::Value& apm = json["apm"];
    // Provisional: the threshold is read further down, and only then can the score turn this into
    // 1.
    apm["hit"] = 0;
    apm["score"] = Json::UInt(d.apmScore);
    apm["flags"] = jsonText(flags);
    // The three flags share one key, so the last one set wins: with all three the JSON says CSPNF.
    // The text stamp lists each of them.
    if (d.apmNmhit) apm["criteria"] = "NMHIT";
    if (d.apmEsps) apm["criteria"] = "ESPSM";
    if (d.apmCspn) apm["criteria"] = "CSPNF";
  }

  // Signatures.
  sstring name;
  sstring rules;
  const bool haveName = copyText(item, nsBBItem::EmlSignatureName, name);
  const bool haveRules = copyText(item, nsBBItem::EmlSignatureHitRules, rules);
  d.signatureScore =
      static_cast<uint32_t>(ReadInt(item, nsBBItem::EmlSignatureScore, static_cast<int32_t>(kStampNoScore)));
  // A name or hit rules are enough to create the group, but here only the name sets the hit; a
  // score that reaches the threshold may set it later.
  if (haveName || haveRules) {
    Json::Value& sgn = json["sgn"];
    sgn["hit"] = 0;
    if (haveName) {
      d.signatureName = name;
      sgn["hit"] = 1;
    }
    sgn["score"] = Json::UInt(d.signatureScore);
    sgn["rule"] = haveName ? jsonText(name) : Json::Value("");
    sgn["rules"] = haveRules ? jsonText(rules) : Json::Value("");
  }

  // Real-time cloud: its details are network data.
  d.cloudDecision = ReadInt(out, nsBBOutput::EmlCloudDecision, -1);
  // The readable text shown as "Details" comes from the status property. The details property read
  // next is the JSON that feeds the findings and the cache text.
  copyText(out, nsBBOutput::EmlCloudStatus, d.cloudDetails);
  sstring raw;
  Json::Value cloud;
  const bool haveCloud = copyText(out, nsBBOutput::EmlCloudDetails, raw) && parseCloudDetails(out, raw, cloud);
  if (haveCloud) {
    if (d.cloudDecision > 0) {
      Json::Value& rtda = json["rtda"];
      rtda = cloud;
      // Set after the copy, so that it replaces any "hit" member that came with the cloud's own
      // data.
      rtda["hit"] = 1;
    }
    // Done for any decision, so the cache appears in the text even when the cloud reported no hit
    // and the JSON has no "rtda" group.
    d.cloudCache = cloudCacheText(cloud);
  }

  // Verdict and categories.
  d.phishing = ReadByte(out, nsBBOutput::EmlPhishing, 0);
  copyText(out, nsBBOutput::EmlPhishingText, d.phishingText);
  d.extortion = ReadByte(out, nsBBOutput::EmlExtortion, 0);
  d.scam = ReadByte(out, nsBBOutput::EmlScam, 0);
  copyText(out, nsBBOutput::EmlScamText, d.scamText);
  d.malware = ReadByte(out, nsBBOutput::EmlMalware, 0);
  d.marketing = ReadByte(out, nsBBOutput::EmlMarketing, 0);
  d.finalScore = static_cast<uint32_t>(ReadInt(out, nsBBOutput::EmlScore, 0));
  d.threshold = static_cast<uint32_t>(ReadInt(out, nsBBOutput::EmlThreshold, 0));

  // These two lines need the threshold and so come after it is read. With a threshold of 80 a
  // signature score of 80 sets the hit, while 79 leaves it as it was. They may also create the
  // group, so they must precede the null test below.
  if (d.signatureScore != kStampNoScore && d.threshold <= d.signatureScore) json["sgn"]["hit"] = 1;
  if (d.apmScore != kStampNoScore && d.threshold <= d.apmScore) json["apm"]["hit"] = 1;

  // The verdict alone is no finding: with nothing gathered the tree stays null and no JSON is
  // stored. Otherwise a score equal to the threshold already counts as spam.
  if (!json.isNull()) {
    json["spam"] = d.finalScore < d.threshold ? 0 : 1;
    json["score"] = Json::UInt(d.finalScore);
  }

  d.analysisThrew = ReadByte(item, nsBBItem::EmlAnalysisThrew, 0);
  d.breakingFailed = ReadByte(item, nsBBItem::EmlBreakFailed, 0);
  d.errors = readErrors(item);
  for (uint32_t i = 0; i < STAMP_MODULE_COUNT; ++i)
    d.states[i] = ReadInt(item, kStampStateKeys[i], STAMP_STATE_ABSENT);
  // The pointer is kept without copying the object, so the object must stay valid until
  // BuildStampText has looked up the times. CreateSpamStamp writes to the output store only after
  // that.
  d.runTimes = out ? static_cast<const StampRunTimes*>(out->Get(nsBBOutput::EmlRunTimes, BB_TYPE_OBJECT, 0, nullptr))
                   : nullptr;
}

// ---- Text ----------------------------------------------------------------------------

namespace {

// A module section: its name, its state and, first in its details, its run
// time when the dispatcher logged one.
SpamStampSection moduleSection(const SpamStampData& d, const char* name, StampModule module) {
  SpamStampSection section;
  section.name = name;
  section.state = d.states[module];
  CSpamStamp::AppendRunTime(section.details, d.runTimes, static_cast<int32_t>(kStampStateKeys[module]));
  return section;
}

// The section and ", " when its state shows one.
void emit(SpamStampSection& section, sstring& text) {
  if (section.AppendText(text)) text.append(", ", 2);
}

sstring listedBy(const sstring& listed, const sstring& list) {
  sstring value(listed);
  value.append(" by ", 4);
  value.append(list);
  return value;
}

sstring wrapped(const char* open, const sstring& inner, const char* close) {
  sstring value(open);
  value.append(inner);
  value.append(close, std::char_traits<char>::length(close));
  return value;
}

}  // namespace

void CSpamStamp::BuildStampText(const SpamStampData& d, sstring& text, int32_t major, int32_t minor, int32_t build,
                                int32_t revision, const sstring& dataVersion) const {
  {
    SpamStampSection s;
    s.name = "Build";
    // This state has no word but is shown, so the Build section appears in each stamp whatever the
    // modules did.
    s.state = STAMP_STATE_NONE;
    AppendNamedIf(s.details, true, "Engines", FormatEngineVersion(major, minor, build, revision));
    AppendNamedIf(s.details, !dataVersion.empty(), "Dats", dataVersion);
    AppendNamedIntIf(s.details, true, "Stamp", kStampFormat);
    emit(s, text);
  }
  {
    SpamStampSection s = moduleSection(d, "Multi", STAMP_MODULE_MULTI);
    AppendIf(s.details, d.gtubeHit, "hit gtube");
    AppendNamedIf(s.details, d.charsetHit, "hit charset", d.charsetAsian ? "asian" : "cyrilic");
    AppendIf(s.details, d.sexuallyExplicit, "sexually explicit");
    AppendIf(s.details, d.largeFile, "large file");
    AppendIf(s.details, d.asianShareHit, "asian chars hit");
    AppendIf(s.details, d.cyrillicShareHit, "cyrillic chars hit");
    emit(s, text);
  }
  {
    SpamStampSection s = moduleSection(d, "BW", STAMP_MODULE_BW);
    AppendNamedIf(s.details, d.blackListed, "blacklisted", d.listExpression);
    AppendNamedIf(s.details, d.whiteListed, "whitelisted", d.listExpression);
    AppendIf(s.details, d.fromEqualsTo, "skipping (From == To)");
    emit(s, text);
  }
  {
    SpamStampSection s = moduleSection(d, "RBL DNSBL", STAMP_MODULE_RBL);
    AppendIf(s.details, d.rblSecondCheck, "2nd check");
    if (!d.rblListed.empty()) AppendNamedIf(s.details, true, "Listed", listedBy(d.rblListed, d.rblListName));
    AppendNamedIf(s.details, !d.rblCleanCount.empty(), "Clean", d.rblCleanCount);
    AppendIf(s.details, d.rblTimedOut, "Timedout");
    // The place of this call does not matter: AppendText puts the score before the details already
    // collected.
    s.SetScore(d.rblScore, d.rblScaledScore);
    emit(s, text);
  }
  {
    SpamStampSection s = moduleSection(d, "APM", STAMP_MODULE_APM);
    AppendNamedIf(s.details, !d.apmFlags.empty(), "Flags", d.apmFlags);
    AppendIf(s.details, d.apmCspn, "CSPN Criteria");
    AppendIf(s.details, d.apmNmhit, "NMHIT Criteria");
    AppendIf(s.details, d.apmEsps, "ESPS Criteria");
    s.SetScore(d.apmScore, kStampNoScore);
    emit(s, text);
  }
  {
    SpamStampSection s = moduleSection(d, "SGN", STAMP_MODULE_SGN);
    AppendNamedIf(s.details, !d.signatureName.empty(), "hit signature", d.signatureName);
    s.SetScore(d.signatureScore, kStampNoScore);
    emit(s, text);
  }
  {
    SpamStampSection s = moduleSection(d, "IMG", STAMP_MODULE_IMG);
    AppendIf(s.details, d.imageHit, "spam image");
    emit(s, text);
  }
  {
    SpamStampSection s = moduleSection(d, "URL", STAMP_MODULE_URL);
    AppendNamedIf(s.details, d.urlHit, "spam url", d.urlDomain);
    emit(s, text);
  }
  {
    SpamStampSection s = moduleSection(d, "URI DNSBL", STAMP_MODULE_SURBL);
    if (d.surblHit) AppendNamedIf(s.details, true, "Listed", listedBy(d.surblListed, d.surblListName));
    AppendIf(s.details, d.surblTimedOut, "Timedout");
    emit(s, text);
  }
  {
    SpamStampSection s = moduleSection(d, "RTDA", STAMP_MODULE_RTDA);
    // Only a decision of exactly 1 reads "Yes"; the fallback of -1 for an absent decision reads
    // "No". The JSON findings take any positive decision as a hit.
    AppendNamedIf(s.details, true, "Hit", d.cloudDecision == 1 ? "Yes" : "No");
    AppendNamedIf(s.details, !d.cloudDetails.empty(), "Details", d.cloudDetails);
    AppendNamedIf(s.details, !d.cloudCache.empty(), "Cache", d.cloudCache);
    emit(s, text);
  }

  if (d.phishing) AppendSection(true, wrapped("phishing( ", d.phishingText, ")"), text);
  if (d.scam) AppendSection(true, wrapped("scam( ", d.scamText, ")"), text);
  AppendSection(d.extortion, "extortion", text);
  AppendSection(d.malware, "malware", text);
  AppendSection(d.marketing, "marketing", text);
  // The error text is shown only for a failure outside the breaking step; if breaking failed, a
  // fixed phrase stands in its place.
  if (d.analysisThrew) {
    if (d.breakingFailed)
      AppendSection(true, "breaker exception", text);
    else
      AppendSection(true, wrapped("analyze exception (", d.errors, ")"), text);
  }
  AppendTotal(text, "total: ", d.finalScore, d.threshold, true);
}

// ---- Entry --------------------------------------------------------------------------

int32_t CSpamStamp::CreateSpamStamp(BBInt* itemBox, BBInt* outputBox, int32_t major, int32_t minor, int32_t build,
                                    int32_t revision, sstring dataVersion) const {
  AS_TRACE(AS_TRACE_INFO, " Creating the spam stamp\n");
  // The output store is required because both results go there, and nothing is gathered without
  // it. A null item is accepted: its properties then read as absent.
  if (!outputBox) {
    AS_TRACE(AS_TRACE_INFO, " Error! NULL bbOut\n");
    return -11;
  }
  SpamStampData data;
  // The space stays as the first character of the stored stamp, since the builders only append.
  sstring text(" ");
  GatherStampData(itemBox, outputBox, data);
  BuildStampText(data, text, major, minor, build, revision, dataVersion);

  outputBox->SetText(nsBBOutput::EmlSpamStamp, text.c_str());
  // Without findings the JSON property is not touched, so whatever the output store held under it
  // remains.
  if (!data.findings.isNull()) {
    const std::string json = jsoncompat::FastWriter().write(data.findings);
    outputBox->SetText(nsBBOutput::EmlSpamStampJson, json.c_str());
  }
  AS_TRACE(AS_TRACE_INFO, " Stamp: %s\n", text.c_str());
  return 0;
}

}  // namespace nsEmlModules
