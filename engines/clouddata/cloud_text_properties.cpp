// Text and HTML-style writers of the cloud-query sequence: the character
// statistics of the readable text (21234), the trace sign of the richest
// HTML part (21320..21322) and the ten commonest text colours, background
// colours and font sizes of the HTML text (21323..21325); and the character
// statistics of the URL texts (21243), which the sequence does not run.
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "common/as_services.h"
#include "common/bb_ids.h"
#include "common/json_compat.h"
#include "common/json_compat_stored.h"
#include "common/string_conversion.h"
#include "engines/clouddata/cloud_store.h"
#include "engines/clouddata/cloudutils.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/part.h"
#include "engines/htmlparser/parts_container.h"
#include "engines/urlparser/html_url_info.h"

namespace CloudUtils {

using namespace jsoncompat::literals;

namespace {

// The answer room of the statistics call.
constexpr size_t kStatisticsRoom = 1024;

// Style entries written at most, and the shingles a trace sign needs.
constexpr size_t kTopStyles = 10;
// The test in setHtmlTraceSign is strict: a part with exactly 200 shingles gets no sign, one with
// 201 can.
constexpr uint64_t kMinTraceShingles = 200;

// Gives null for a null part and for a body of another class, so callers loop over a parts array
// and test only the result.
template <typename Body>
Body* bodyOf(const nsEmlComponents::CPart* part) {
  return part ? dynamic_cast<Body*>(part->m_pBody) : nullptr;
}

// A missing header, a partly converted one and a failed conversion all give false, which keeps
// half-decoded text out of the statistics.
bool convertedWhole(const CHeader* header) {
  return header && !header->IsPartialConverted() && !header->IsConversionFailed();
}

// Appends text with its URL spans blanked, then a line feed.
void appendBlanked(ascommon::sstring& out, const ascommon::sstring& text, const urlutils::TUrlVector& urls) {
  // blankUrlSpans overwrites bytes in place, so it works on a copy and the message's own text
  // keeps its URLs. If the copy fails, the text is left out but its line feed is still written.
  ascommon::sstring copy(text);
  if (copy.getLastError() == 0) {
    blankUrlSpans(urls, copy);
    out.append(copy);
  }
  out.append("\n", 1);
}

// The message's readable text: Subject, From display name, HTML texts,
// plain texts, each ending with a line feed; URLs blanked where their
// records say.
ascommon::sstring statisticsText(HeaderMap* headers, CPartsContainer* parts) {
  ascommon::sstring text;
  CHeader** subject = headers ? headers->lookup(ascommon::sstring("SUBJECT")) : nullptr;
  if (subject && convertedWhole(*subject)) {
    auto* withUrls = dynamic_cast<nsEmlComponents::CHeaderSubject*>(*subject);
    // Used when the header object is not a CHeaderSubject: with no URL records the text goes in
    // unblanked.
    const urlutils::TUrlVector none;
    appendBlanked(text, (*subject)->m_strValueDecoded, withUrls ? withUrls->m_vecUrls : none);
  }
  CHeader** from = headers ? headers->lookup(ascommon::sstring("FROM")) : nullptr;
  auto* address = from && convertedWhole(*from) ? dynamic_cast<nsEmlComponents::CHeaderAddress*>(*from) : nullptr;
  // Only the first address is looked at, and its name counts only when m_bNameIsAddress is not
  // set.
  if (address && !address->getAddresses().isEmpty() && !address->getAddresses().getData()[0].m_bNameIsAddress) {
    text.append(address->getAddresses().getData()[0].m_strName);
    text.append("\n", 1);
  }
  if (!parts) return text;
  // HTML text goes in as it stands; only the Subject and the plain texts pass through
  // appendBlanked. An empty body still adds its line feed, so one HTML body is enough to make the
  // result non-empty.
  if (nsBreakerStructs::CPartsArray* html = parts->getTextHtmlParts())
    for (const nsEmlComponents::CPart* part : *html)
      if (auto* body = bodyOf<nsEmlComponents::CPartBodyTextHtml>(part)) {
        text.append(body->m_mbsText);
        text.append("\n", 1);
      }
  if (nsBreakerStructs::CPartsArray* plain = parts->getTextPlainParts())
    for (const nsEmlComponents::CPart* part : *plain)
      if (auto* body = bodyOf<nsEmlComponents::CPartBodyTextPlain>(part))
        appendBlanked(text, body->m_mbsText, body->m_vecUrls);
  return text;
}

// The Unicode library's statistics of text, stored under id by the text
// setter when the answer fits the room; result gets the call's answer.
bool storeStatistics(ascommon::CStringConversion& converter, const ascommon::sstring& text, BBInt* store, uint32_t id,
                     int32_t* result) {
  char answer[kStatisticsRoom];
  size_t length = 0;
  *result = converter.getUTF8StringInfo(text.c_str() ? text.c_str() : "", text.length(), answer, sizeof answer, &length);
  // The terminator written below needs one byte of the room, so an answer of 1023 bytes is stored
  // and one of 1024 is refused. A refused or empty answer leaves *result at 0, so the return value
  // tells whether something was stored and *result only how the call went.
  if (*result != 0 || length == 0 || length >= sizeof answer) return false;
  answer[length] = '\0';
  store->SetText(id, answer);
  return true;
}

// One style object of every HTML body summed by key, the ten largest sums
// kept (a later key takes a place only with a strictly larger sum), written
// as compact JSON.
int32_t setTopStyles(CPartsContainer* parts, BBInt* store, Json::Value nsEmlComponents::CPartBodyTextHtml::*styles,
                     uint32_t id) {
  // Missing input is not an error for the sequence: nothing is stored and the answer is 0.
  if (!parts || !store) return 0;
  std::map<std::string, uint64_t> sums;  // ascending byte order of the keys
  if (nsBreakerStructs::CPartsArray* html = parts->getTextHtmlParts())
    for (const nsEmlComponents::CPart* part : *html) {
      auto* body = bodyOf<nsEmlComponents::CPartBodyTextHtml>(part);
      // A body whose style member is not a JSON object adds nothing; the other bodies are still
      // summed.
      if (!body || !(body->*styles).isObject()) continue;
      const Json::Value& counts = body->*styles;
      for (const std::string& key : counts.getMemberNames()) {
        const Json::Value& value = counts[key];
        // A value that isUInt64 refuses adds 0, but its key is entered all the same and can be
        // written with a sum of 0 while fewer than ten keys compete.
        sums[key] += value.isUInt64() ? value.asUInt64() : 0;
      }
    }
  // Points at the keys inside sums instead of copying them. Map nodes do not move, and sums must
  // not be changed until the object below is built.
  std::vector<std::pair<const std::string*, uint64_t>> top;
  for (const auto& [key, sum] : sums) {
    if (top.size() < kTopStyles) {
      top.emplace_back(&key, sum);
      continue;
    }
    // Finds the slot with the smallest sum, the first one on a tie. With ten slots all at 5, a
    // further key with 5 changes nothing, while one with 6 takes slot 0. The slots are not sorted
    // by sum at any point.
    size_t smallest = 0;
    for (size_t i = 1; i < top.size(); ++i)
      if (top[i].second < top[smallest].second) smallest = i;
    if (sum > top[smallest].second) top[smallest] = {&key, sum};
  }
  // Without a key nothing is stored, so the item stays absent instead of becoming an empty object.
  if (top.empty()) return 0;
  Json::Value object(Json::objectValue);
  for (const auto& [key, sum] : top) object[*key] = Json::UInt64(sum);
  std::string json = jsoncompat::FastWriter().write(object);
  store->Set(id, BB_TYPE_TEXT, 0, json.c_str());
  // This has to follow Set: the text and the object are moved away here, and Set still reads
  // json.c_str().
  jsoncompat::rememberParsed(store, id, std::move(json), std::move(object));
  return 0;
}

}  // namespace

// Overwrites each URL with blanks and keeps the text's length, so the offsets of the following
// records stay right. A record with urlStart 10, schemeStart 2 and 12 bytes of urlText blanks
// bytes 12 to 21; if the text has only 15 bytes, blanking stops after byte 14.
void blankUrlSpans(const urlutils::TUrlVector& urls, ascommon::sstring& text) {
  char* data = text.data();
  const size_t length = text.length();
  for (const urlutils::TUrl& url : urls) {
    const uint64_t start = url.urlStart + url.schemeStart;
    // The last test guards the subtraction below: both values are unsigned, so a schemeStart
    // beyond the text's length would wrap to a huge span.
    if (!data || start >= length || url.urlText.length() <= url.schemeStart) continue;
    const uint64_t span = url.urlText.length() - url.schemeStart;
    for (uint64_t i = start; i < length && i < start + span; ++i) data[i] = ' ';
  }
}

// Builds the text first and asks for the converter afterwards, so a missing converter gives -1
// only when there is text to measure. A message without readable text gives 0 and stores nothing.
int32_t setCharacterStatistics(HeaderMap* headers, CPartsContainer* parts, BBInt* store,
                               ascommon::CStringConversion* converter) {
  if ((!headers && !parts) || !store) return 0;
  const ascommon::sstring text = statisticsText(headers, parts);
  if (text.empty()) return 0;
  if (!converter) return -1;
  int32_t result = 0;
  // A false answer is only traced. The return value is the library's own result, which is 0 when
  // the answer merely was empty or did not fit the room.
  if (!storeStatistics(*converter, text, store, nsBBItem::EmlCharStatistics, &result))
    AS_TRACE(AS_TRACE_INFO, "Could not get utf8-string info\n");
  return result;
}

void appendUrlTexts(const urlutils::TUrlVector& urls, ascommon::sstring& text) {
  for (const urlutils::TUrl& url : urls)
    if (url.urlText.length() > url.schemeStart)
      text.append(url.urlText.c_str() + url.schemeStart, url.urlText.length() - url.schemeStart);
}

// The same for lists that hold pointers; null entries are skipped.
void appendUrlTexts(const HTMLPartUrlInfo::UrlList& urls, ascommon::sstring& text) {
  for (const urlutils::TUrl* url : urls)
    if (url && url->urlText.length() > url->schemeStart)
      text.append(url->urlText.c_str() + url->schemeStart, url->urlText.length() - url->schemeStart);
}

// Stricter than setCharacterStatistics: missing input gives -50 instead of 0, and a message
// without URLs is not cut short, so the library is then called with an empty text.
int32_t SetURLCharacterStatistics(HeaderMap* headers, CPartsContainer* parts, BBInt* store,
                                  ascommon::CStringConversion* converter) {
  if ((!headers && !parts) || !store) {
    AS_TRACE(AS_TRACE_INFO, "[SetURLCharacterStatistics]Error: Missing headers or parsts\n");
    return -50;
  }
  ascommon::sstring text;
  CHeader** subject = headers ? headers->lookup(ascommon::sstring("SUBJECT")) : nullptr;
  // The Subject's URL records are used even if its conversion was partial or failed;
  // convertedWhole is not asked here.
  if (auto* header = subject ? dynamic_cast<nsEmlComponents::CHeaderSubject*>(*subject) : nullptr)
    appendUrlTexts(header->m_vecUrls, text);
  if (nsBreakerStructs::CPartsArray* html = parts ? parts->getTextHtmlParts() : nullptr)
    for (const nsEmlComponents::CPart* part : *html)
      if (auto* body = bodyOf<nsEmlComponents::CPartBodyTextHtml>(part); body && body->m_pUrlInfo)
        appendUrlTexts(body->m_pUrlInfo->getAllUrls(), text);
  if (nsBreakerStructs::CPartsArray* plain = parts ? parts->getTextPlainParts() : nullptr)
    for (const nsEmlComponents::CPart* part : *plain)
      if (auto* body = bodyOf<nsEmlComponents::CPartBodyTextPlain>(part)) appendUrlTexts(body->m_vecUrls, text);
  // Asked for whether or not URLs were found, so a missing converter gives -1 even for a message
  // without URLs.
  if (!converter) {
    AS_TRACE(AS_TRACE_INFO, "[SetURLCharacterStatistics]Error: Invalid GlyphkitLib obj\n");
    return -1;
  }
  int32_t result = 0;
  if (!storeStatistics(*converter, text, store, nsBBItem::EmlUrlCharStatistics, &result))
    AS_TRACE(AS_TRACE_INFO, "[SetURLCharacterStatistics]Error: Could not get utf8-string info for urls\n");
  return result;
}

// Picks one HTML body by its shingle count and stores that body's sign and counts together, so the
// three items describe the same part. When no body passes the limit, none of them is stored.
int32_t setHtmlTraceSign(CPartsContainer* parts, BBInt* store) {
  if (!parts || !store) return 0;
  const nsEmlComponents::CPartBodyTextHtml* chosen = nullptr;
  if (nsBreakerStructs::CPartsArray* html = parts->getTextHtmlParts())
    for (const nsEmlComponents::CPart* part : *html) {
      auto* body = bodyOf<nsEmlComponents::CPartBodyTextHtml>(part);
      // Only a strictly larger count replaces the choice, so the earlier part wins a tie: counts
      // of 250, 300 and 300 choose the second part.
      if (body && body->m_uTraceShingles > kMinTraceShingles &&
          (!chosen || body->m_uTraceShingles > chosen->m_uTraceShingles))
        chosen = body;
    }
  if (!chosen) return 0;
  storeText(store, nsBBItem::EmlHtmlTraceSign, chosen->m_mbsMinHash);
  storeInt(store, nsBBItem::EmlHtmlTraceTags, static_cast<int32_t>(chosen->m_uTraceTags));
  storeInt(store, nsBBItem::EmlHtmlTraceShingles, static_cast<int32_t>(static_cast<uint32_t>(chosen->m_uTraceShingles)));
  return 0;
}

// The member pointer tells setTopStyles which style object of each body to sum; the background and
// font writers below differ only in that member and the item id.
int32_t setHtmlTextColors(CPartsContainer* parts, BBInt* store) {
  return setTopStyles(parts, store, &nsEmlComponents::CPartBodyTextHtml::m_jsonTextColours,
                      nsBBItem::EmlHtmlTextColors);
}

int32_t setHtmlBackgroundColors(CPartsContainer* parts, BBInt* store) {
  return setTopStyles(parts, store, &nsEmlComponents::CPartBodyTextHtml::m_jsonBackgroundColours,
                      nsBBItem::EmlHtmlBackgroundColors);
}

int32_t setHtmlFontSizes(CPartsContainer* parts, BBInt* store) {
  return setTopStyles(parts, store, &nsEmlComponents::CPartBodyTextHtml::m_jsonFontSizes,
                      nsBBItem::EmlHtmlFontSizes);
}

}  // namespace CloudUtils
