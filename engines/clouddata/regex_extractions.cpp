/*
 * Searches an item's HTML parts, plain-text parts and subject with the given expressions and
 * stores the captures as one JSON object. storeRegexExtractions hands each text to searchText in
 * its written and lower-cased forms, and the calls add to the same object, so a value found in
 * several texts is listed once per member. Phone expressions see the text after removeUrls, which
 * keeps digits inside links from being captured. Afterwards the phone/QQ and crypto steps rewrite
 * or drop their members, and what remains goes into the item's store.
 */
#include "engines/clouddata/regex_extractions.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "common/as_services.h"
#include "common/bb_ids.h"
#include "common/bbint.h"
#include "common/emlitem.h"
#include "common/json_compat.h"
#include "common/json_compat_stored.h"
#include "engines/clouddata/cloud_store.h"
#include "engines/clouddata/crypto_normalizer.h"
#include "engines/clouddata/phone_qq_normalizer.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/header_breaker.h"
#include "engines/htmlparser/part.h"
#include "engines/htmlparser/parts_container.h"

namespace CloudUtils {

namespace {

constexpr size_t kMaxCapture = 255;
// Counts the terminating zero, so the longest usable name has 63 bytes.
constexpr size_t kGroupNameSize = 64;

// Two forms of one text, held by pointer, so both strings must outlive the search. m_caseSensitive
// selects which one an expression sees.
struct SText {
  const ascommon::sstring* written;
  const ascommon::sstring* lower;
};

std::string_view view(const ascommon::sstring& s) {
  return s.c_str() ? std::string_view(s.c_str(), s.length()) : std::string_view();
}

// A linear comparison with the values already kept. They arrive cut to kMaxCapture, so captures
// that differ only beyond that length count as the same value.
void appendUnique(Json::Value& array, const std::string& value) {
  for (const Json::Value& element : array)
    if (element.asString() == value) return;
  array.append(value);
}

// One text in its two forms through every expression.
void searchText(const SText& text, const CBreakingRegexList& expressions, int32_t maxTextSize, Json::Value& found) {
  // A negative size, sign-extended, never cuts.
  const uint64_t cap = static_cast<uint64_t>(static_cast<int64_t>(maxTextSize));
  ascommon::sstring urlFree;
  bool haveUrlFree = false;
  for (uint64_t e = 0; e < expressions.getSize(); ++e) {
    const CBreakingRegex* expression = expressions.getAt(e);
    if (!expression || !expression->m_regex) continue;
    std::string_view subject = view(expression->m_caseSensitive ? *text.written : *text.lower);
    // The cut comes before URLs are removed, so bytes inside links count towards the limit.
    if (subject.size() > cap) subject = subject.substr(0, static_cast<size_t>(cap));
    char name[kGroupNameSize] = {};
    const size_t nameLength = expression->m_name.length();
    if (nameLength >= kGroupNameSize) continue;  // refused at load; never cut
    if (nameLength) std::memcpy(name, expression->m_name.c_str(), nameLength);
    if (!subject.empty() && std::strcmp(name, "phone") == 0) {
      if (!haveUrlFree) {
        if (removeUrls(ascommon::sstring(subject.data(), subject.size()), &urlFree) != 0) continue;
        haveUrlFree = true;
      }
      subject = view(urlFree);
    }
    const char* const names[1] = {name};
    const char* start = subject.data();
    size_t left = subject.size();
    // Each round searches what follows the previous capture. A 4-byte capture at offset 10 makes
    // end 14, so start moves 14 bytes on and left shrinks by 14.
    for (uint32_t hits = 1;; ++hits) {
      // The search starts no earlier than a match could.
      const size_t skip = anchorSkip(expression->m_anchor, std::string_view(start, left));
      if (skip == std::string_view::npos) break;
      start += skip;
      left -= skip;
      // Read after the skip, which is cheaper: what the searches see.
      if (hits == 1 && !holdsRequiredBytes(expression->m_required, std::string_view(start, left))) break;
      SRegexGroupMatch result = {};
      if (!expression->m_regex->matchGroups(start, left, 1, names, &result)) break;
      // An empty capture is treated as the end, because it could leave start in place and find the
      // same match again.
      if (result.length <= 0 || !result.start) break;
      const int64_t end = (result.start - start) + static_cast<int64_t>(result.length);
      // The capture must end within the remaining bytes, otherwise left would wrap around below.
      if (end <= 0 || static_cast<uint64_t>(end) > left) break;
      // Only the stored value is shortened. A capture of 300 bytes keeps 255, yet the search
      // continues after all 300.
      const size_t kept = std::min(static_cast<size_t>(result.length), kMaxCapture);
      appendUnique(found[name], std::string(result.start, kept));
      // Checked after the append, so a limit of 0 still takes one capture, as 1 does. Repeated
      // values count as hits although they are not stored again.
      if (hits >= expression->m_maxHits) break;
      start += end;
      left -= static_cast<size_t>(end);
      if (left == 0) break;
    }
  }
}

}  // namespace

int32_t removeUrls(const ascommon::sstring& text, ascommon::sstring* out) {
  static const char* const kMarkers[] = {"http://", "https://", "www", "ftp://", "file://"};
  constexpr size_t kCount = std::size(kMarkers);
  const std::string_view in = view(text);
  std::string kept;
  kept.reserve(in.size());
  // The next occurrence of each marker at or after the position; npos once a
  // marker is no longer found. Kept between rounds so the text is read once.
  size_t next[kCount];
  for (size_t m = 0; m < kCount; ++m) next[m] = 0;
  bool searched[kCount] = {};
  size_t pos = 0;
  for (;;) {
    size_t earliest = std::string_view::npos;
    for (size_t m = 0; m < kCount; ++m) {
      if (searched[m] && next[m] == std::string_view::npos) continue;
      if (!searched[m] || next[m] < pos) next[m] = in.find(kMarkers[m], pos);
      searched[m] = true;
      earliest = std::min(earliest, next[m]);
    }
    if (earliest == std::string_view::npos) break;
    kept.append(in.substr(pos, earliest - pos));
    // strchr also matches its terminating zero, so a zero byte in the text ends the URL too. The
    // markers contain no stop byte, so end moves past the marker and every round advances.
    size_t end = earliest;
    while (end < in.size() && !std::strchr("\n\r \">", in[end])) ++end;
    pos = end;
  }
  if (pos < in.size()) kept.append(in.substr(pos));
  ascommon::sstring result(kept.data(), kept.size());
  if (result.getLastError() != 0) return -2;
  *out = std::move(result);
  return 0;
}

int32_t storeRegexExtractions(CEmlItem* item, const CBreakingRegexList* expressions, int32_t maxTextSize,
                              const CPhoneQQNormalizer* phoneQQ, const CCryptoNormalizer* crypto) {
  if (!item || !item->itemBox || !expressions || expressions->getSize() == 0) return 0;
  BBInt* store = item->itemBox;
  auto* headers = storedHeaderMap(store);
  auto* container = storedPartsContainer(store);
  const nsEmlComponents::CHeader* subject = nullptr;
  if (headers)
    if (nsEmlComponents::CHeader** found = headers->lookup(ascommon::sstring("SUBJECT")); found) subject = *found;

  Json::Value found;
  nsBreakerStructs::CPartsArray* html = container ? container->getTextHtmlParts() : nullptr;
  for (uint64_t i = 0; html && i < html->getSize(); ++i) {
    const nsEmlComponents::CPart* part = html->getAt(i);
    // A part with no body or a body of another type gives null here and is skipped.
    const auto* body = part ? dynamic_cast<const nsEmlComponents::CPartBodyTextHtml*>(part->m_pBody) : nullptr;
    if (!body) continue;
    searchText({&body->m_mbsText, &body->m_mbslwrText}, *expressions, maxTextSize, found);
    if (body->m_bHasInvisibleText || body->m_bCssStringValue)
      searchText({&body->m_mbsVisibleText, &body->m_mbslwrVisibleText}, *expressions, maxTextSize, found);
  }
  nsBreakerStructs::CPartsArray* plain = container ? container->getTextPlainParts() : nullptr;
  for (uint64_t i = 0; plain && i < plain->getSize(); ++i) {
    const nsEmlComponents::CPart* part = plain->getAt(i);
    const auto* body = part ? dynamic_cast<const nsEmlComponents::CPartBodyTextPlain*>(part->m_pBody) : nullptr;
    if (body) searchText({&body->m_mbsText, &body->m_mbslwrText}, *expressions, maxTextSize, found);
  }
  if (subject) searchText({&subject->m_strValueDecoded, &subject->m_strlwrValueDecoded}, *expressions, maxTextSize, found);

  // Without a capture the store is left untouched, and that includes the crypto count.
  if (found.empty()) return 0;
  if (phoneQQ) {
    phoneQQ->processExtractions(found);
  } else {
    found.removeMember("phone");
    found.removeMember("qq");
  }
  if (crypto) {
    const uint32_t count = crypto->ExtractCryptoAddresses(found);
    // Written whenever something was captured and a crypto normaliser is given, whatever the count
    // is.
    storeInt(store, nsBBItem::EmlCryptoCount, static_cast<int32_t>(count));
  } else {
    found.removeMember("btc");
  }
  // The steps above may have removed the last member, in which case no JSON is stored.
  if (!found.empty()) {
    std::string json = jsoncompat::FastWriter().write(found);
    // The text has to be stored before the next line, which moves json and found away.
    storeText(store, nsBBItem::EmlExtractedValues, ascommon::sstring(json.c_str()));
    jsoncompat::rememberParsed(store, nsBBItem::EmlExtractedValues, std::move(json), std::move(found));
  }
  return 0;
}

}  // namespace CloudUtils
