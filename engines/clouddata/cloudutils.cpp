#include "engines/clouddata/cloudutils.h"

#include <cstring>

#include "common/as_services.h"
#include "common/bb_ids.h"
#include "common/emlitem.h"
#include "common/md5.h"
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
  setSubjectFuzzy(headers, store);
  setReceivedProperties(headers, store, extraReceivedName);
  if (CHeader* from = findHeader(headers, "FROM")) {
    setFromHash(from, store);
    setFromDomain(from, store);
    setSameFromTo(from, headers, store);
    setFromNameFingerprint(from, store, fingerprints);
    setFromDomainFingerprint(store, fingerprints);
  }
  if (CHeader* to = findHeader(headers, "TO")) setToDomain(to, store);
  if (CHeader* replyTo = findHeader(headers, "REPLY-TO")) setReplyToDomain(replyTo, store);

  CPartsContainer* parts = storedPartsContainer(store);
  if (!parts) {
    AS_TRACE(AS_TRACE_INFO, "no eml parts. Couldn't store some eml features to blackbox\n");
    return 0;
  }
  setBodyFuzzy(headers, parts, store, fuzzy);
  setFingerprints(headers, parts, store, fingerprints);
  setDkimInfo(item);
  setHeaderCounters(item);
  setUrlProperties(headers, parts, store);
  setImageUrlProperties(parts, store);
  setTopics(headers, parts, store, classifier);
  setHtmlTraceSign(parts, store);
  setHtmlTextColors(parts, store);
  setHtmlBackgroundColors(parts, store);
  setHtmlFontSizes(parts, store);
  emlproperties::storeEmlProperties(store);  // counts the URL list written above
  setCharacterStatistics(headers, parts, store, converter);
  setImagePartsHash(parts, store);
  getArchiveMD5(parts, store, encodedBinaryPartMaxSize);
  setAddressPatterns(headers, store);
  setImageProperties(parts, store, kMaxImages);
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
  ascommon::MD5Context context;
  ascommon::md5Init(&context);
  const char* data = text.c_str();
  for (size_t left = text.length(); left > 0;) {
    const uint32_t chunk = left > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(left);
    ascommon::md5Update(&context, data, chunk);
    data += chunk;
    left -= chunk;
  }
  unsigned char digest[16];
  ascommon::md5Final(digest, &context);
  static constexpr char kHex[] = "0123456789abcdef";
  char hex[33];
  for (int i = 0; i < 16; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 15];
  }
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
