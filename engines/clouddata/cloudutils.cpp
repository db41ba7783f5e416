#include "engines/clouddata/cloudutils.h"

#include <cstring>
#include <exception>

#include "common/as_services.h"
#include "common/bb_ids.h"
#include "common/emlitem.h"
#include "common/md5.h"
#include "engines/clouddata/address_words.h"
#include "engines/clouddata/cloud_store.h"
#include "engines/clouddata/emlproperties.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/parts_container.h"

namespace CloudUtils {

namespace {

// Webmail services that deliver "john.doe+tag@domain" to "johndoe@domain".
// Rule: only services documented to ignore dots and "+" tags in every
// address's local part, each with every domain it hands out addresses
// under; a domain matches only as the whole domain of an address. One
// service today: its main domain and its older alternate one.
constexpr const char* kWebmailDomains[] = {"gmail.com", "googlemail.com"};

// Images described per message at most.
constexpr int32_t kMaxImages = 10;

CHeader* findHeader(HeaderMap* headers, const char* name) {
  CHeader** found = headers->lookup(ascommon::sstring(name));
  return found ? *found : nullptr;
}

// Runs one writer; a writer that throws (no memory, an index error of a
// container) is traced and the next one runs, and nothing leaves the
// breaking step.
template <typename F>
void runWriter(const char* name, F&& writer) {
  try {
    writer();
  } catch (const std::exception& e) {
    AS_TRACE(AS_TRACE_ERROR, "%s failed: %s\n", name, e.what());
  }
}

}  // namespace

int32_t storeCloudProperties(CEmlItem* item, FuzzyEngine* fuzzy, CCategoryClassifierEngine* classifier,
                             CFiprEngine* fingerprints, const ascommon::sstring* extraReceivedName,
                             ascommon::CStringConversion* converter, uint32_t encodedBinaryPartMaxSize) {
  if (!item || !item->itemBox) return 0;
  BBInt* store = item->itemBox;
  HeaderMap* headers = storedHeaderMap(store);
  if (!headers) {
    AS_TRACE(AS_TRACE_INFO, "no eml headers. Couldn't store eml features to blackbox\n");
    return 0;
  }
#define ORVEL_WRITER(call) runWriter(#call, [&] { call; })
  ORVEL_WRITER(setSubjectFuzzy(headers, store));
  ORVEL_WRITER(setReceivedProperties(headers, store, extraReceivedName));
  if (CHeader* from = findHeader(headers, "FROM")) {
    ORVEL_WRITER(setFromHash(from, store));
    ORVEL_WRITER(setFromDomain(from, store));
    ORVEL_WRITER(setSameFromTo(from, headers, store));
    ORVEL_WRITER(setFromNameFingerprint(from, store, fingerprints));
    ORVEL_WRITER(setFromDomainFingerprint(store, fingerprints));
  }
  if (CHeader* to = findHeader(headers, "TO")) ORVEL_WRITER(setToDomain(to, store));
  if (CHeader* replyTo = findHeader(headers, "REPLY-TO")) ORVEL_WRITER(setReplyToDomain(replyTo, store));

  CPartsContainer* parts = storedPartsContainer(store);
  if (!parts) {
    AS_TRACE(AS_TRACE_INFO, "no eml parts. Couldn't store some eml features to blackbox\n");
    return 0;
  }
  // The address words are read once for both: To and Cc for the fuzzy
  // signature, then From's names for the fingerprints (where reading
  // fails, each reads them itself).
  WordList addressWords;
  const WordList* recipients = nullptr;
  const WordList* allAddresses = nullptr;
  ORVEL_WRITER(addHeaderAddressWords(headers, "TO", true, addressWords);
               addHeaderAddressWords(headers, "CC", true, addressWords); recipients = &addressWords);
  ORVEL_WRITER(setBodyFuzzy(headers, parts, store, fuzzy, recipients));
  if (recipients)
    ORVEL_WRITER(addHeaderAddressWords(headers, "FROM", false, addressWords); allAddresses = &addressWords);
  ORVEL_WRITER(setFingerprints(headers, parts, store, fingerprints, allAddresses));
  ORVEL_WRITER(setDkimInfo(item));
  ORVEL_WRITER(setHeaderCounters(item));
  ORVEL_WRITER(setUrlProperties(headers, parts, store));
  ORVEL_WRITER(setImageUrlProperties(parts, store));
  ORVEL_WRITER(setTopics(headers, parts, store, classifier));
  ORVEL_WRITER(setHtmlTraceSign(parts, store));
  ORVEL_WRITER(setHtmlTextColors(parts, store));
  ORVEL_WRITER(setHtmlBackgroundColors(parts, store));
  ORVEL_WRITER(setHtmlFontSizes(parts, store));
  ORVEL_WRITER(emlproperties::storeEmlProperties(store));  // counts the URL list written above
  ORVEL_WRITER(setCharacterStatistics(headers, parts, store, converter));
  ORVEL_WRITER(setImagePartsHash(parts, store));
  ORVEL_WRITER(getArchiveMD5(parts, store, encodedBinaryPartMaxSize));
  ORVEL_WRITER(setAddressPatterns(headers, store));
  ORVEL_WRITER(setImageProperties(parts, store, kMaxImages));
#undef ORVEL_WRITER
  return 0;
}

int32_t splitString(const char* text, BBStringList& out, const char* delimiters) {
  if (!text) return -50;
  bool isDelimiter[256] = {};
  for (const char* d = delimiters; d && *d; ++d) isDelimiter[static_cast<unsigned char>(*d)] = true;
  const char* p = text;
  while (*p) {
    while (*p && isDelimiter[static_cast<unsigned char>(*p)]) ++p;
    const char* start = p;
    while (*p && !isDelimiter[static_cast<unsigned char>(*p)]) ++p;
    if (p == start) break;
    ascommon::sstring piece(start, static_cast<size_t>(p - start));
    if (piece.getLastError() != 0 || out.add(piece) != 0) return -3;
  }
  return 0;
}

ascommon::sstring getMD5Hex(const ascommon::sstring& text) {
  char hex[33];
  ascommon::md5HexInto(text.c_str(), text.length(), hex);
  return ascommon::sstring(hex, 32);
}

int32_t normalizeWebmailAddress(const ascommon::sstring& address, ascommon::sstring& out) {
  out = "";
  size_t at = 0;
  const char* domain = nullptr;
  if (address.rfind_char('@', at)) {
    const ascommon::sstring candidate(address.c_str() + at + 1, address.length() - at - 1);
    for (const char* webmail : kWebmailDomains)
      if (candidate.compare(webmail, true) == 0) domain = webmail;
  }
  if (!domain) {
    out = address;
  } else {
    size_t localEnd = at;
    size_t plus = 0;
    if (address.find_char('+', plus) && plus < localEnd) localEnd = plus;
    const char* local = address.c_str();
    size_t runStart = 0;
    for (size_t i = 0; i <= localEnd; ++i) {
      if (i < localEnd && local[i] != '.') continue;
      if (i > runStart) out.append(local + runStart, i - runStart);
      runStart = i + 1;
    }
    out.append("@", 1);
    out.append(domain, std::strlen(domain));
  }
  if (out.getLastError() != 0 || (out.isNull() && !address.isNull())) {
    out.clear();
    return -102;
  }
  return 0;
}

void trimUrlTail(ascommon::sstring& text) {
  size_t n = text.length();
  while (n > 1 && std::memchr("/,#.?", text.c_str()[n - 1], 5) != nullptr) --n;
  if (n != text.length()) text.setLength(n);
}

}  // namespace CloudUtils
