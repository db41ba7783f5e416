// The values of an SQMD query package's fields, computed from one item: the
// same-sender flags (read by the cloud request's "od" section), the digests
// of headers, addresses, line summaries and images in letter form, the
// sender's IP as a number, whether the From address is in the body, the
// query type and random filler. The package writer itself is not part of
// this library.
//
// Letter form of an MD5 digest: each byte as two letters, high nibble first,
// nibble n as 'a' + n; cut to a caller's maximum of at most 32 letters.
//
// No state besides the random source (one per thread). Work is linear in the
// texts read; the item's store is only read.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/bbint.h"
#include "common/sstring.h"

class CIpDatabase;
namespace nsEmlComponents {
class CHeader;
}
namespace nsBreakerStructs {
class CPartsContainer;
}

inline constexpr uint32_t kSqmdDigestLetters = 32;

// The letter form of the line summaries of all text/plain and HTML parts in
// container order, joined (an empty join has its digest too); cut to
// min(maximum, 32). True; false without a container.
bool GetSumHeadersMD5(nsBreakerStructs::CPartsContainer* parts, uint32_t maximum, ascommon::sstring& out);

namespace sqmdutils {

// One image part: its content-type header's name, the decoded content's size
// and the first four bytes of the content's MD5 (in digest order, the first
// byte lowest).
struct SContentTypeDigest {
  ascommon::sstring text;
  uint64_t size = 0;
  uint32_t digest = 0;
};
using ContentTypeDigests = ascommon::CArray<SContentTypeDigest, 64>;

// Image contents larger than this are not read (their record is left out).
inline constexpr uint32_t kMaxImageContentBytes = 64u << 20;

// SQMD query types.
enum : int32_t {
  SQMDDetectedSpam = 0,
  SQMDDetectedLegit = 1,
  SQMDTellMe = 2,
  SQMDTellMe2ndAttempt = 3,
  SQMDUnknown = 4,
  SQMDLearnLegit = 5,
  SQMDLearnSpam = 6,
  SQMDReportedSpam = 9,
  SQMDReportedLegit = 10,
};

struct SSqmdQueryOptions {
  uint8_t reportedSpam = 0;
  uint8_t reportedLegit = 0;
  uint8_t detectedSpam = 0;
  uint8_t detectedLegit = 0;
  uint8_t learnLegit = 0;
  uint8_t learnSpam = 0;
  uint8_t tellMe = 0;
  uint8_t secondAttempt = 0;
};

// Item byte 21217 (the From address is a To address), 0 when absent. 0.
int32_t getSameFromTo(BBInt* store, uint8_t& flag);
// Item byte 21210 (From and To domains equal), 0 when absent. 0.
int32_t getSameFromToDomains(BBInt* store, uint8_t& flag);

// The letter form of 16 digest bytes, cut to min(maximum, 32).
ascommon::sstring digestLetters(const unsigned char digest[16], uint32_t maximum);
// A lower-case hexadecimal digest as letters ("0"-"9" to "a"-"j", "a"-"f" to
// "k"-"p"), over at most its first 32 characters.
ascommon::sstring hexToLetters(const ascommon::sstring& hex);

// The sender's IP: the extra Received header's value (21221) when it is an
// IPv4 text, else the first hop address (21222) not in skipIps (may be null)
// that is public. text = the IP, number = its value in host order. False
// when there is none or its number cannot be read.
bool getSqmdIp(BBInt* store, uint32_t& number, ascommon::sstring& text, const CIpDatabase* skipIps);
// a.b.c.d as a × 2^24 + b × 2^16 + c × 2^8 + d, each octet modulo 256; an
// empty text is 0. False for a character other than digits and dots, or a
// fourth dot.
bool sqmdIpNumber(const char* text, uint32_t& number);

// The letter form of the MD5 of the header's raw value; false without a
// header or with an empty raw value.
bool getRawValueMd5(const nsEmlComponents::CHeader* header, uint32_t maximum, ascommon::sstring& out);
// 0 when the text property is absent; else 1 and its text (the From digest,
// 21219, in letter form cut to maximum).
int32_t getTextProperty(BBInt* store, uint32_t id, uint32_t maximum, ascommon::sstring& out);
// The letter form of the MD5 of the header's address texts joined; false
// without addresses or when all are empty.
bool getAddressesMd5(const nsEmlComponents::CHeader* header, uint32_t maximum, ascommon::sstring& out);
// count = item 21226 (image digests); when not 0, out = the images' digest
// (21227) in letter form. False when 21226 is absent or 0, or 21227 absent.
bool getImagesMd5(BBInt* store, ascommon::sstring& out, uint32_t& count);
// Whether an address of the header occurs as a word sequence in a text/plain
// or HTML body.
bool isFromAddressInBody(nsEmlComponents::CHeader* header, nsBreakerStructs::CPartsContainer* parts);
// The first option set decides (reported, detected, learnt, tell me), else
// SQMDUnknown. 0.
int32_t getQueryType(int32_t& type, SSqmdQueryOptions options);

// Appends one record per binary image part with a "CONTENT-TYPE" header,
// reading its decoded content through the part's MIME entity. The number of
// records appended.
uint32_t getImageContentDigests(nsBreakerStructs::CPartsContainer* parts, ContentTypeDigests& digests);
// The root entity's answer for the header name given: the length of its
// first such header's value, -1 when absent or without a root entity.
int32_t askRootPacker(nsBreakerStructs::CPartsContainer* parts, const char* headerName);

// One letter "a".."z"; a byte 0..254.
void randomLetter(ascommon::sstring& out);
void randomByte(uint8_t& out);

}  // namespace sqmdutils
