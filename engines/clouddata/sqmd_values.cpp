/*
 * Derives the values of an SQMD query from a parsed message and its property store. Most text
 * values follow one path: text is gathered from parts, a header or the store, hashed with MD5, and
 * spelt in the letters 'a' to 'p', one per four bits. Hashes that the store already holds as
 * hexadecimal are respelt in the same alphabet instead of being hashed again. The other functions
 * pick the sender's IP, rank the query type, digest image contents and supply random filler. The
 * store and the parts are only read, and the random generator is the only state kept between
 * calls.
 */
#include "engines/clouddata/sqmd_values.h"

#include <algorithm>
#include <random>
#include <string>

#include "common/as_services.h"
#include "common/bb_ids.h"
#include "common/md5.h"
#include "common/stowkit_api.h"
#include "engines/clouddata/cloud_store.h"
#include "engines/clouddata/cloudutils.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/part.h"
#include "engines/htmlparser/parts_container.h"
#include "engines/ipdb/ip_database.h"
#include "engines/rblclient/relevant_ip.h"
#include "engines/summarize/line_summary.h"

namespace {

// A zero length skips the loop and still gives a result, the letters of the MD5 of empty text, so
// callers that want no value for empty input must test for it first.
ascommon::sstring md5Letters(const char* data, size_t length, uint32_t maximum) {
  unsigned char digest[16];
  ascommon::MD5Context context;
  ascommon::md5Init(&context);
  // Texts above 4 GiB go in pieces.
  while (length > 0) {
    const auto piece = static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX));
    ascommon::md5Update(&context, data, piece);
    data += piece;
    length -= piece;
  }
  ascommon::md5Final(digest, &context);
  return sqmdutils::digestLetters(digest, maximum);
}

// Null stands for both a missing store and a missing value. The text is not copied here, so
// callers copy it before changing anything.
const ascommon::sstring* storedText(BBInt* store, uint32_t id) {
  return store ? static_cast<const ascommon::sstring*>(store->Get(id, BB_TYPE_TEXT, 1, nullptr)) : nullptr;
}

// Any non-zero byte becomes 1; a missing store, a missing value and a stored 0 all read as 0.
uint8_t storedFlag(BBInt* store, uint32_t id) {
  const auto* value = store ? static_cast<const uint8_t*>(store->Get(id, BB_TYPE_BYTE, 0, nullptr)) : nullptr;
  return value && *value ? 1 : 0;
}

// One generator per thread, seeded on that thread's first use, so concurrent calls share no state
// and need no lock.
std::mt19937& randomSource() {
  thread_local std::mt19937 source{std::random_device{}()};
  return source;
}

}  // namespace

// Hashes the line summaries of the plain and HTML text bodies, joined in part order without a
// separator. Only a null container gives false: a message without text parts still succeeds, with
// the digest of empty text.
bool GetSumHeadersMD5(nsBreakerStructs::CPartsContainer* parts, uint32_t maximum, ascommon::sstring& out) {
  if (!parts) return false;
  std::string joined;
  nsBreakerStructs::CPartsArray* all = parts->getParts();
  for (uint64_t i = 0; all && i < all->getSize(); ++i) {
    const nsEmlComponents::CPart* part = all->getAt(i);
    const ascommon::sstring* summary = nullptr;
    if (!part || !part->m_pBody) continue;
    if (const auto* plain = dynamic_cast<const nsEmlComponents::CPartBodyTextPlain*>(part->m_pBody))
      summary = &plain->m_mbsSummary;
    else if (const auto* html = dynamic_cast<const nsEmlComponents::CPartBodyTextHtml*>(part->m_pBody))
      summary = &html->m_mbsSummary;
    if (!summary) continue;
    ascommon::sstring lines;
    summarize::getLineSummary(*summary, lines);
    if (lines.c_str()) joined.append(lines.c_str(), lines.length());
  }
  out = md5Letters(joined.data(), joined.size(), maximum);
  AS_TRACE(AS_TRACE_INFO, "GetSumHeadersMD5 = %s\n\n", out.c_str() ? out.c_str() : "");
  return true;
}

namespace sqmdutils {

int32_t getSameFromTo(BBInt* store, uint8_t& flag) {
  flag = storedFlag(store, nsBBItem::EmlSameFromTo);
  return 0;
}

int32_t getSameFromToDomains(BBInt* store, uint8_t& flag) {
  flag = storedFlag(store, nsBBItem::EmlSameFromToDomain);
  return 0;
}

// The high half of each byte comes first: 0x3F gives 'd' (3) and then 'p' (15). maximum counts
// letters, not bytes, so 8 keeps the first four bytes of the digest.
ascommon::sstring digestLetters(const unsigned char digest[16], uint32_t maximum) {
  char letters[kSqmdDigestLetters];
  for (int i = 0; i < 16; ++i) {
    letters[2 * i] = static_cast<char>('a' + (digest[i] >> 4));
    letters[2 * i + 1] = static_cast<char>('a' + (digest[i] & 0x0F));
  }
  return ascommon::sstring(letters, std::min(maximum, kSqmdDigestLetters));
}

// Gives the spelling digestLetters would give for the same digest: "3f" becomes "dp", as 'a' + 3
// is 'd' and 'k' + 5 is 'p'. Only lower-case hexadecimal is mapped; other characters pass through
// unchanged.
ascommon::sstring hexToLetters(const ascommon::sstring& hex) {
  std::string letters;
  for (size_t i = 0; i < hex.length() && i < kSqmdDigestLetters; ++i) {
    const char c = hex.c_str()[i];
    if (c >= '0' && c <= '9')
      letters.push_back(static_cast<char>('a' + (c - '0')));
    else if (c >= 'a' && c <= 'f')
      letters.push_back(static_cast<char>('k' + (c - 'a')));
    else
      letters.push_back(c);
  }
  return ascommon::sstring(letters.data(), letters.size());
}

bool sqmdIpNumber(const char* text, uint32_t& number) {
  number = 0;
  if (!text) return false;
  uint32_t octets[4] = {0, 0, 0, 0};
  int index = 0;
  for (const char* p = text; *p; ++p) {
    if (*p >= '0' && *p <= '9') {
      // The remainder is taken at each digit, which keeps an octet within eight bits so that it
      // cannot spill into its neighbour in the shifts below: "300" goes 3, 30, 44.
      octets[index] = (octets[index] * 10 + static_cast<uint32_t>(*p - '0')) % 256;
    } else if (*p == '.' && index < 3) {
      // A fourth dot fails the index test and is rejected below, which keeps index inside octets.
      ++index;
    } else {
      return false;
    }
  }
  number = (octets[0] << 24) | (octets[1] << 16) | (octets[2] << 8) | octets[3];
  return true;
}

// The result is true only when an address was chosen and it also parses as dotted digits. If it
// was chosen but does not parse, text is already set while number is 0; if none was chosen, text
// is left as it was.
bool getSqmdIp(BBInt* store, uint32_t& number, ascommon::sstring& text, const CIpDatabase* skipIps) {
  number = 0;
  const ascommon::sstring* chosen = nullptr;
  // The administrator's header is still message text: it is used only when
  // it holds an IPv4 address (public or not).
  if (const ascommon::sstring* extra = storedText(store, nsBBItem::EmlExtraReceived)) {
    unsigned char isPublic = 0;
    if (extra->c_str() && rblclient::isRelevantIP(extra->c_str(), &isPublic)) {
      AS_TRACE(AS_TRACE_ERROR, "[SQMD] Will try with IP in extra received header [%.64s]\n", extra->c_str());
      chosen = extra;
    }
  }
  // The received hops are consulted only when the extra header gave nothing. The first public one
  // in list order that is not in skipIps wins.
  const BBStringList* hops = chosen ? nullptr : CloudUtils::storedList(store, nsBBItem::EmlReceivedAddresses);
  for (uint64_t i = 0; hops && i < hops->getSize() && !chosen; ++i) {
    const ascommon::sstring& hop = (*hops)[i];
    if (!hop.c_str() || (skipIps && skipIps->Contains(hop.c_str()))) continue;
    unsigned char isPublic = 0;
    if (rblclient::isRelevantIP(hop.c_str(), &isPublic) && isPublic) chosen = &hop;
  }
  if (!chosen) return false;
  text = *chosen;
  return sqmdIpNumber(chosen->c_str() ? chosen->c_str() : "", number);
}

bool getRawValueMd5(const nsEmlComponents::CHeader* header, uint32_t maximum, ascommon::sstring& out) {
  if (!header || header->m_strValueRaw.empty()) return false;
  out = md5Letters(header->m_strValueRaw.c_str(), header->m_strValueRaw.length(), maximum);
  return true;
}

// Returns 1 when the value exists, else 0 with out untouched. maximum shortens only the From hash,
// which is respelt in letters; other texts are copied whole.
int32_t getTextProperty(BBInt* store, uint32_t id, uint32_t maximum, ascommon::sstring& out) {
  const ascommon::sstring* text = storedText(store, id);
  if (!text) return 0;
  if (id == nsBBItem::EmlFromHash) {
    const ascommon::sstring letters = hexToLetters(*text);
    out = ascommon::sstring(letters.c_str(), std::min<size_t>(letters.length(), maximum));
  } else {
    out = *text;
  }
  return 1;
}

// Addresses are joined in header order with nothing between them, so the same addresses in another
// order give another digest. A null header fails the cast and returns false, as does a header
// whose addresses are all empty.
bool getAddressesMd5(const nsEmlComponents::CHeader* header, uint32_t maximum, ascommon::sstring& out) {
  const auto* addresses = dynamic_cast<const nsEmlComponents::CHeaderAddress*>(header);
  if (!addresses) return false;
  std::string joined;
  for (uint64_t i = 0; i < addresses->getAddresses().getSize(); ++i) {
    const ascommon::sstring& text = addresses->getAddresses()[i].m_strAddress;
    if (text.c_str()) joined.append(text.c_str(), text.length());
  }
  if (joined.empty()) return false;
  out = md5Letters(joined.data(), joined.size(), maximum);
  return true;
}

// count is set even when the result is false, so a caller can see images counted without a stored
// hash.
bool getImagesMd5(BBInt* store, ascommon::sstring& out, uint32_t& count) {
  const auto* stored = store ? static_cast<const int32_t*>(store->Get(nsBBItem::EmlImagePartsCount, BB_TYPE_INT, 0, nullptr))
                             : nullptr;
  count = stored ? static_cast<uint32_t>(*stored) : 0;
  if (count == 0) return false;
  const ascommon::sstring* digest = storedText(store, nsBBItem::EmlImagePartsHash);
  if (!digest) return false;
  // Converted into a copy: the stored hexadecimal text stays for its other readers.
  out = hexToLetters(*digest);
  return true;
}

bool isFromAddressInBody(nsEmlComponents::CHeader* header, nsBreakerStructs::CPartsContainer* parts) {
  return CloudUtils::isAddressInBody(header, parts);
}

// The order of the tests is the priority when several options are set: reports win over
// detections, then learning, then a plain query. secondAttempt matters only together with tellMe.
int32_t getQueryType(int32_t& type, SSqmdQueryOptions options) {
  if (options.reportedSpam)
    type = SQMDReportedSpam;
  else if (options.reportedLegit)
    type = SQMDReportedLegit;
  else if (options.detectedSpam)
    type = SQMDDetectedSpam;
  else if (options.detectedLegit)
    type = SQMDDetectedLegit;
  else if (options.learnLegit)
    type = SQMDLearnLegit;
  else if (options.learnSpam)
    type = SQMDLearnSpam;
  else if (options.tellMe)
    type = options.secondAttempt ? SQMDTellMe2ndAttempt : SQMDTellMe;
  else
    type = SQMDUnknown;
  return 0;
}

// Returns how many records digests accepted. Parts that are not images, lack a MIME node or a
// content type header, or cannot be read are passed over without ending the loop.
uint32_t getImageContentDigests(nsBreakerStructs::CPartsContainer* parts, ContentTypeDigests& digests) {
  nsBreakerStructs::CPartsArray* all = parts ? parts->getParts() : nullptr;
  uint32_t added = 0;
  for (uint64_t i = 0; all && i < all->getSize(); ++i) {
    const nsEmlComponents::CPart* part = all->getAt(i);
    const auto* binary = part ? dynamic_cast<const nsEmlComponents::CPartBodyBinary*>(part->m_pBody) : nullptr;
    if (!binary || !binary->m_bIsImage || !part->m_pMimeNode) continue;
    nsEmlComponents::CHeader* const* header = part->m_mapHeaders.lookup(ascommon::sstring("CONTENT-TYPE"));
    if (!header || !*header) continue;
    // The call without a buffer asks for the decoded size, and the second call fills a buffer of
    // that size. The limit is checked in between, before anything is allocated.
    const int32_t size = part->m_pMimeNode->GetBody(nullptr, 0, stowkit::kBodyDecoded);
    if (size < 0 || static_cast<uint32_t>(size) > kMaxImageContentBytes) continue;
    std::string content(static_cast<size_t>(size), '\0');
    const int32_t read = size > 0 ? part->m_pMimeNode->GetBody(content.data(), static_cast<uint32_t>(size), stowkit::kBodyDecoded) : 0;
    if (read < 0) continue;
    // The second read may return fewer bytes than announced; trimming keeps the zero padding out
    // of the digest and the size.
    content.resize(static_cast<size_t>(read));
    unsigned char digest[16];
    ascommon::MD5Context context;
    ascommon::md5Init(&context);
    ascommon::md5Update(&context, content.data(), static_cast<uint32_t>(content.size()));
    ascommon::md5Final(digest, &context);
    SContentTypeDigest record;
    record.text = (*header)->m_strNameUpper;
    record.size = content.size();
    // The first four digest bytes, lowest first. Empty content, whose MD5 begins d4 1d 8c d9,
    // gives 0xD98C1DD4.
    record.digest = static_cast<uint32_t>(digest[0]) | static_cast<uint32_t>(digest[1]) << 8 |
                    static_cast<uint32_t>(digest[2]) << 16 | static_cast<uint32_t>(digest[3]) << 24;
    // A refused record ends the whole walk, so later images are not read.
    if (digests.add(record) != 0) break;
    ++added;
  }
  return added;
}

// Looks only at the first part and asks for the header's length without fetching its value. Every
// failure, whether a missing part, node or name or a negative answer, becomes -1.
int32_t askRootPacker(nsBreakerStructs::CPartsContainer* parts, const char* headerName) {
  nsBreakerStructs::CPartsArray* all = parts ? parts->getParts() : nullptr;
  const nsEmlComponents::CPart* root = all && all->getSize() > 0 ? all->getAt(0) : nullptr;
  if (!root || !root->m_pMimeNode || !headerName) return -1;
  const int32_t length = root->m_pMimeNode->FindHeader(headerName, nullptr, 0);
  return length < 0 ? -1 : length;
}

void randomLetter(ascommon::sstring& out) {
  const char letter = static_cast<char>('a' + randomSource()() % 26);
  out = ascommon::sstring(&letter, 1);
}

// The remainder gives values from 0 to 254.
void randomByte(uint8_t& out) { out = static_cast<uint8_t>(randomSource()() % 255); }

}  // namespace sqmdutils
