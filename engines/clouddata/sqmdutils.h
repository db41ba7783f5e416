// The SQMD query package: a short text of lower-case letters, digits and dots
// that summarises one message (version, product, query type, fuzzy
// signatures, domains, an IP address, short digests, counts and flags), its
// record SQMDData, encoder, decoder and dumps; and the charset group of a
// message or MIME part as the summary and the message-properties record name
// it (1 East Asian, 2 Cyrillic, 3 any other charset, 0 none).
//
// Contract:
// - The encoder writes at most kSqmdMaxText characters and a NUL into a
//   buffer whose size it is given; a short buffer is refused.
// - The decoder reads only [text, text + length); every text it fills is
//   bounded by its record field (ImagesMD5 keeps at most 9 characters).
//   Work is linear in the text; no allocation except the map form's strings.
// - The check digit is the sum of the text's characters (signed bytes) but
//   position 1, modulo 36 taken non-negative, as a base-36 digit.
// - No state: the tables are constant; the random digit comes from rand().
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/map.h"
#include "common/sstring.h"

namespace nsEmlComponents {
class CHeader;
}

namespace sqmdutils {

// One summary. Texts are NUL-terminated within their fields.
struct SQMDData {
  uint32_t Version = 0;
  uint32_t Product = 0;  // 0 server, 1 desktop
  uint32_t QueryType = 0;
  uint32_t FuzzyBodyBS = 0;
  uint8_t MultipleURLs = 0;
  uint8_t SameFromTo = 0;
  uint32_t FileSize = 0;
  uint8_t CharsetId = 0;
  uint8_t ExistAttach = 0;
  int8_t UrlsCount = 0;
  int8_t PartsCount = 0;
  uint8_t isQuotedPrintable = 0;
  uint8_t isListHeaders = 0;
  char FuzzyBody[101] = {};
  char FuzzySubject[11] = {};
  char UrlDomain[41] = {};
  char FromDomain[33] = {};
  uint32_t IP = 0;
  char MidMD5[7] = {};
  char SumHeadersMD5[7] = {};
  char FromMD5[7] = {};
  char ImagesMD5[10] = {};
  uint8_t ImagesCount = 0;
  uint8_t IsFromAddrInBody = 0;
};

// Sets every number and flag to 0 and leaves the texts.
void resetSqmdData(SQMDData& data) noexcept;

inline constexpr uint32_t kSqmdMaxText = 239;
inline constexpr uint32_t kSqmdMaxVersion = 4;

enum : int32_t {
  kSqmdOk = 0,
  kSqmdShort = -1,
  kSqmdChecksum = -2,
  kSqmdVersion = -3,
  kSqmdNoDot = -4,
  kSqmdBodyTooLong = -5,
  kSqmdSubjectTooLong = -6,
  kSqmdUrlDomainTooLong = -7,
  kSqmdFromDomainTooLong = -8,
  kSqmdOutputTooSmall = -9,
};

// Writes the text and a NUL into output (size bytes, at least
// kSqmdMaxText + 1): 0 with *length the characters written, or -9 for a
// null or short output (nothing written). Texts of the record are read up to
// their field's end.
int32_t encodeSqmd(const SQMDData& data, char* output, uint32_t size, uint32_t* length);
// 0 or a code above; stops at the first error, the fields read so far kept.
int32_t decodeSqmd(const char* text, uint32_t length, SQMDData& data);
// The version, -1 for a length below 10, -2 for a wrong check digit, -3 for
// a first character below 'a'.
int32_t verifySqmd(const char* text, uint32_t length);
const char* getSqmdErrorText(int32_t code) noexcept;

// Empties the map and adds the 24 fields by name with decimal or text values
// ("NoN" each, without decoding, when noText); on a decoding error the map is
// left untouched and the error answered.
int32_t decodeSqmdToMap(const char* text, uint32_t length, ascommon::CMap<ascommon::sstring, ascommon::sstring>& map,
                        bool noText);

const char* getQueryTypeName(uint32_t value) noexcept;
const char* getProductName(uint32_t value) noexcept;

// The dumps: one line per field (log, format) or all on one line (package).
// The buffer forms are cut at size (always terminated) and answer the
// characters written.
void logSqmdData(FILE* file, const SQMDData& data);
int32_t formatSqmdData(char* buffer, uint32_t size, const SQMDData& data);
int32_t formatSqmdPackage(char* buffer, uint32_t size, const SQMDData& data);

// Base-36 digits: 0..25 'a'..'z', 26..35 '0'..'9'; any other character reads 0.
char base36Digit(uint32_t value) noexcept;
uint32_t base36Value(char c) noexcept;
// The check digit over the text but position 1.
char sqmdCheckDigit(const char* text, uint32_t length) noexcept;
void putBase36Number4(uint32_t number, char* text, uint32_t& position) noexcept;
// Reads four digits at position (within length), passing over characters
// that are neither letters nor digits; false when the text ends first.
bool getBase36Number4(uint32_t* number, const char* text, uint32_t length, uint32_t& position) noexcept;
// The version-0 size form: digit of k mod 36, then 'a' + k / 36 (k at most 935).
void putSmallFileSize(uint32_t k, char* text, uint32_t& position) noexcept;
bool getSmallFileSize(uint32_t* k, const char* text, uint32_t length, uint32_t& position) noexcept;
// The block-size step of the packed number: shifts code left and adds the
// block size (7 bits up to version 3, a 4-bit code from version 4).
void packBlockSize(uint32_t version, uint32_t& code, uint32_t blockSize) noexcept;

inline constexpr int32_t kCharsetNone = 0;
inline constexpr int32_t kCharsetEastAsian = 1;
inline constexpr int32_t kCharsetCyrillic = 2;
inline constexpr int32_t kCharsetOther = 3;

// The group of a charset name, compared ignoring ASCII case; 0 for null or
// an empty name.
int32_t classifyCharset(const char* name);

// 0 when the map has no "CONTENT-TYPE" header; else the group of its charset
// parameter, 1 or 2, and 3 for anything else (no charset included).
int32_t getCharsetGroup(const ascommon::CMap<ascommon::sstring, nsEmlComponents::CHeader*>* headers);

}  // namespace sqmdutils
