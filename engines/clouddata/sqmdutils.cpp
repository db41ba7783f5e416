/*
 * Turns a SQMDData record into one compact text and back, and lists the record's fields as
 * labelled strings. The encoder packs the small fields into a single number near the front of the
 * text, then writes separated texts and fixed-width digits after it. The decoder first has the
 * check digit verified, then unpacks that number, because the dot counts in it tell how many
 * segments each domain takes further on. Positions, bit widths and limits are spelled out on both
 * sides, so a layout change must be made in the encoder and the decoder together. The map form and
 * the dumps share one table of fields, and the charset grouping stands apart from the rest.
 */
#include "engines/clouddata/sqmdutils.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "engines/htmlparser/header.h"

namespace sqmdutils {

namespace {

// Names are matched whole, so each spelling needs its own entry, as with SHIFT-JIS and SHIFT_JIS.
constexpr const char* kEastAsian[] = {"BIG5",        "BIG5-HKSCS", "GB2312",   "GBK",       "GB18030", "HZ",
                                      "ISO-2022-CN", "EUC-JP",     "EUC-TW",   "ISO-2002-JP", "ISO-2022-JP",
                                      "SHIFT-JIS",   "SHIFT_JIS",  "EUC-KR",   "JHC",       "JOHAB",   "ISO-2022-KR"};
constexpr const char* kCyrillic[] = {"KOI-8",  "WINDOWS-1251", "IBM-855", "ISO-8859-5", "ISO-IR-111",
                                     "KOI8-R", "MACCYRILIC",   "CP-866",  "KOI8-U",     "MACUKRAINIAN"};

}  // namespace

// Scans both tables in turn; a name found in neither, such as UTF-8, gives 3.
int32_t classifyCharset(const char* name) {
  if (!name || !*name) return kCharsetNone;
  const ascommon::sstring text(name);
  for (const char* known : kEastAsian)
    if (text.compare(known, true) == 0) return kCharsetEastAsian;
  for (const char* known : kCyrillic)
    if (text.compare(known, true) == 0) return kCharsetCyrillic;
  return kCharsetOther;
}

int32_t getCharsetGroup(const ascommon::CMap<ascommon::sstring, nsEmlComponents::CHeader*>* headers) {
  if (!headers) return kCharsetNone;
  nsEmlComponents::CHeader* const* header = headers->lookup(ascommon::sstring("CONTENT-TYPE"));
  if (!header) return kCharsetNone;
  // A header object of another class, or a null pointer in the map, makes the cast give null and
  // is treated like a missing charset.
  auto* type = dynamic_cast<const nsEmlComponents::CHeaderContentType*>(*header);
  const int32_t group = type ? classifyCharset(type->m_strCharset.c_str()) : kCharsetNone;
  // classifyCharset answers 0 for an empty charset; turning that into 3 here keeps 0 for a message
  // or part that has no such header at all.
  return group == kCharsetEastAsian || group == kCharsetCyrillic ? group : kCharsetOther;
}

// ---- Record, digits and names ------------------------------------------------

void resetSqmdData(SQMDData& data) noexcept {
  // The texts survive this, and encodeSqmd would write them again, so a reused record needs its
  // texts set or emptied separately.
  data.Version = data.Product = data.QueryType = data.FuzzyBodyBS = 0;
  data.MultipleURLs = data.SameFromTo = 0;
  data.FileSize = 0;
  data.CharsetId = data.ExistAttach = 0;
  data.UrlsCount = data.PartsCount = 0;
  data.isQuotedPrintable = data.isListHeaders = 0;
  data.IP = 0;
  data.ImagesCount = data.IsFromAddrInBody = 0;
}

char base36Digit(uint32_t value) noexcept {
  // The reduction keeps the result a digit for every input: 28 gives '2', and 36 gives 'a' again.
  value %= 36;
  return static_cast<char>(value < 26 ? 'a' + value : '0' + (value - 26));
}

uint32_t base36Value(char c) noexcept {
  if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a');
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0') + 26;
  return 0;
}

// For a three-character text with 'b' first and 'c' last the sum is 98 + 99 = 197, and 197 mod 36
// = 17 gives 'r'. The cast to signed char makes the answer the same on platforms where plain char
// is unsigned.
char sqmdCheckDigit(const char* text, uint32_t length) noexcept {
  int64_t sum = 0;
  for (uint32_t i = 0; i < length; ++i)
    if (i != 1) sum += static_cast<signed char>(text[i]);
  // A text with bytes above 127 can sum below zero: its digit is the
  // non-negative remainder, so every sum names one digit.
  int64_t remainder = sum % 36;
  // The remainder takes the sign of the sum in C++: a remainder of -5 becomes 31, the digit '5'.
  if (remainder < 0) remainder += 36;
  return base36Digit(static_cast<uint32_t>(remainder));
}

namespace {

// Letters and digits in ASCII, whatever the locale.
bool isBase36Character(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

// Lowest digit first, so 1000 = 27 × 36 + 28 is written "21aa". Whatever exceeds four digits (36^4
// = 1679616 and up) is dropped.
void putBase36Number4(uint32_t number, char* text, uint32_t& position) noexcept {
  for (int i = 0; i < 4; ++i, number /= 36) text[position++] = base36Digit(number % 36);
}

// The inverse of putBase36Number4: "21aa" reads as 28 + 27 × 36 = 1000. An upper-case letter takes
// up a digit's place but counts as 0, since base36Value knows only lower case.
bool getBase36Number4(uint32_t* number, const char* text, uint32_t length, uint32_t& position) noexcept {
  uint32_t value = 0;
  uint32_t scale = 1;
  uint32_t at = position;
  for (int i = 0; i < 4; ++i, scale *= 36) {
    while (at < length && !isBase36Character(text[at])) ++at;
    // Neither the number nor the position has been changed yet, so a caller sees both as they
    // were.
    if (at >= length) return false;
    value += base36Value(text[at++]) * scale;
  }
  *number = value;
  position += 4;
  return true;
}

void putSmallFileSize(uint32_t k, char* text, uint32_t& position) noexcept {
  // The second character is a letter, so the upper part can reach 25 at most: 25 × 36 + 35 = 935,
  // written "9z". A value of 100 gives "2c", from 28 and 2.
  if (k > 935) k = 935;
  text[position++] = base36Digit(k % 36);
  text[position++] = static_cast<char>('a' + k / 36);
}

bool getSmallFileSize(uint32_t* k, const char* text, uint32_t length, uint32_t& position) noexcept {
  // The length is tested first because length - 2 would wrap around for a text of 0 or 1
  // characters.
  if (length < 2 || position > length - 2) return false;
  *k = base36Value(text[position]) + static_cast<uint32_t>(static_cast<unsigned char>(text[position + 1]) - 'a') * 36;
  position += 2;
  return true;
}

// The width of this step decides where the query type and the server bit land above it, so
// decodeSqmd must branch on the same version number.
void packBlockSize(uint32_t version, uint32_t& code, uint32_t blockSize) noexcept {
  if (version < 4) {
    code = (code << 7) | (blockSize & 127);
    return;
  }
  // Sizes outside the switch share code 0 and are read back as 0.
  uint32_t sizeCode = 0;
  switch (blockSize) {
    case 1: sizeCode = 1; break;
    case 16: sizeCode = 2; break;
    case 17: sizeCode = 3; break;
    case 32: sizeCode = 4; break;
    case 33: sizeCode = 5; break;
    default: break;
  }
  code = (code << 4) | sizeCode;
}

namespace {

// Indexed by the query type's value, so the order is fixed. A new name also needs the bound of 10
// raised in getQueryTypeName, encodeSqmd and decodeSqmd.
constexpr const char* kQueryTypeNames[] = {"SQMDDetectedSpam",      "SQMDDetectedLegit",    "SQMDTellMe",
                                           "SQMDTellMe2ndAttempt",  "SQMDUnknown",          "SQMDLearnLegit",
                                           "SQMDLearnSpam",         "SQMDDetectedSpamRBL",  "SQMDDetectedSpamSurbl",
                                           "SQMDReportedSpam",      "SQMDReportedLegit"};

// The inverse of the switch in packBlockSize: the index is the 4-bit code, so code 2 stands for
// 16. A new size must be added in both places, and to the decoder's test against 6.
constexpr uint32_t kBlockSizes[] = {0, 1, 16, 17, 32, 33};

// Dots inside a domain as written: dots after a character other than a dot,
// none in the first position, less a trailing one.
uint32_t domainDots(const char* domain, size_t length) {
  // The count must match what putDomain writes, or the decoder splits the text in the wrong place.
  // For "a..b." two dots are counted and the trailing one taken off, leaving 1; putDomain writes
  // "a.b.", which is read back as two segments.
  uint32_t dots = 0;
  for (size_t i = 1; i < length; ++i)
    if (domain[i] == '.' && domain[i - 1] != '.') ++dots;
  if (length > 0 && domain[length - 1] == '.' && dots > 0) --dots;
  return dots;
}

// The writer of the text, bounded by the output it was given.
struct Writer {
  char* text;
  uint32_t position = 0;

  // There is no bounds check here; encodeSqmd refuses a buffer that could not hold the longest
  // text before it creates a Writer.
  void put(char c) { text[position++] = c; }
  void put(const char* bytes, size_t length) {
    std::memcpy(text + position, bytes, length);
    position += static_cast<uint32_t>(length);
  }
  char last() const { return position ? text[position - 1] : '\0'; }
  // A domain without doubled dots, then its closing dot. A domain that writes
  // no character writes a lone dot, so that its (empty) segment is still read
  // back in its place.
  void putDomain(const char* domain, size_t length) {
    // The character before the domain is the previous field's closing dot, so last() also drops a
    // leading dot: ".com" is written as "com.". The start position tells a domain that wrote
    // nothing from one that already ended in a dot.
    const uint32_t start = position;
    for (size_t i = 0; i < length; ++i)
      if (domain[i] != '.' || last() != '.') put(domain[i]);
    if (position == start || last() != '.') put('.');
  }
  void putPadded(const char* digest) {
    // The digests follow each other without separators, so each must fill exactly six places for
    // the decoder to find the next.
    const size_t length = strnlen(digest, 6);
    put(digest, length);
    for (size_t i = length; i < 6; ++i) put('a');
  }
};

}  // namespace

const char* getQueryTypeName(uint32_t value) noexcept { return value <= 10 ? kQueryTypeNames[value] : "unknown"; }

const char* getProductName(uint32_t value) noexcept {
  return value == 0 ? "SQMDServer" : value == 1 ? "SQMDDesktop" : "unknown";
}

const char* getSqmdErrorText(int32_t code) noexcept {
  switch (code) {
    case kSqmdOk: return "ok";
    case kSqmdShort: return "buffer too short";
    case kSqmdChecksum: return "wrong checksum";
    case kSqmdVersion: return "unexpected version";
    case kSqmdNoDot: return "was expecting a dot after the first 10 characters";
    case kSqmdBodyTooLong: return "FuzzyBody longer than can fit into a SQMDData";
    case kSqmdSubjectTooLong: return "FuzzySubject longer than can fit into a SQMDData";
    case kSqmdUrlDomainTooLong: return "UrlDomain longer than can fit into a SQMDData";
    case kSqmdFromDomainTooLong: return "FromDomain longer than can fit into a SQMDData";
    default: return "unknown return code ";
  }
}

// ---- Encoding -------------------------------------------------------------------

int32_t encodeSqmd(const SQMDData& data, char* output, uint32_t size, uint32_t* length) {
  if (length) *length = 0;
  // The worst case adds up to exactly 239: 13 up to the first dot, 102 for the body, 11 for the
  // subject, 41 and 33 for the domains, 7 for the IP, 18 for the digests, 2 packed digits, a dot,
  // 2 more characters and 9 for the image digest. Longer fields need kSqmdMaxText raised with
  // them.
  if (!output || size < kSqmdMaxText + 1) return kSqmdOutputTooSmall;
  // Reading one less than the field's size keeps to the length limit even when a field has no
  // terminator.
  const size_t urlLength = strnlen(data.UrlDomain, sizeof data.UrlDomain - 1);
  const size_t fromLength = strnlen(data.FromDomain, sizeof data.FromDomain - 1);

  // The first value packed ends up in the highest bits. For version 4, product 0, type 2, block
  // size 16, one dot in each domain and no flags, the number grows as 1, 18, 290, 9281, 148497,
  // 296994 and 593988.
  uint32_t code = data.Product == 0 ? 1 : 0;  // the server bit
  if (data.Version < 4) {
    // Three bits hold types up to 7, but only 0 to 6 are written as they are; higher ones become
    // 0. Version 4 widens this to four bits and types up to 10.
    code = (code << 3) | (data.QueryType <= 6 ? data.QueryType : 0);
  } else {
    code = (code << 4) | (data.QueryType <= 10 ? data.QueryType : 0);
  }
  packBlockSize(data.Version, code, data.FuzzyBodyBS);
  // The masks cut nothing off: 40 characters hold at most 19 counted dots and 32 characters at
  // most 15.
  code = (code << 5) | (domainDots(data.UrlDomain, urlLength) & 31);
  code = (code << 4) | (domainDots(data.FromDomain, fromLength) & 15);
  code = (code << 1) | (data.MultipleURLs ? 1 : 0);
  code = (code << 1) | (data.SameFromTo ? 1 : 0);

  Writer w{output};
  w.put(static_cast<char>('a' + data.Version));
  w.put('a');  // the check digit, computed last
  // The decoder reads this digit only as part of the check sum, so equal records can give
  // different texts.
  w.put(base36Digit(static_cast<uint32_t>(std::rand()) % 36));
  // The number has at most 22 bits (20 from version 4), well below 36^5 = 60466176, so five digits
  // hold it. The lowest comes first.
  for (int i = 0; i < 5; ++i, code /= 36) w.put(base36Digit(code % 36));
  if (data.Version == 0) {
    // Version 0 keeps whole units of 1024 only; the helper advances the writer's own position.
    putSmallFileSize(data.FileSize / 1024, output, w.position);
  } else {
    putBase36Number4(data.FileSize % (36u * 36u * 36u * 36u), output, w.position);
  }
  w.put('.');

  // Splitting after 60 characters gives two segments of at most 60 and 40; a shorter body gets a
  // fixed marker in place of the second.
  const size_t bodyLength = strnlen(data.FuzzyBody, sizeof data.FuzzyBody - 1);
  w.put(data.FuzzyBody, bodyLength < 60 ? bodyLength : 60);
  w.put('.');
  if (bodyLength > 60) {
    w.put(data.FuzzyBody + 60, bodyLength - 60);
    w.put('.');
  } else {
    w.put("x0x.", 4);
  }
  w.put(data.FuzzySubject, strnlen(data.FuzzySubject, sizeof data.FuzzySubject - 1));
  w.put('.');
  w.putDomain(data.UrlDomain, urlLength);
  w.putDomain(data.FromDomain, fromLength);
  uint32_t ip = data.IP;
  // Seven letters are needed because 26^6 is below 2^32 and 26^7 above it. The lowest comes first,
  // so 27 is written "bbaaaaa".
  for (int i = 0; i < 7; ++i, ip /= 26) w.put(static_cast<char>('a' + ip % 26));
  w.putPadded(data.MidMD5);
  w.putPadded(data.SumHeadersMD5);
  w.putPadded(data.FromMD5);
  // Five bits make at most 31, which still fits one digit. Charset 2 with 5 URLs is 2 × 8 + 5 =
  // 21, written 'v'; counts above 7 keep only their low three bits.
  w.put(base36Digit((static_cast<uint32_t>(data.CharsetId & 3) << 3) | static_cast<uint32_t>(data.UrlsCount & 7)));
  w.put(base36Digit((static_cast<uint32_t>(data.ExistAttach & 1) << 4) |
                    (static_cast<uint32_t>(data.PartsCount & 3) << 2) |
                    (static_cast<uint32_t>(data.isQuotedPrintable & 1) << 1) |
                    static_cast<uint32_t>(data.isListHeaders & 1)));
  w.put('.');
  w.put(static_cast<char>('a' + data.IsFromAddrInBody));
  w.put(static_cast<char>('a' + data.ImagesCount));
  // No dot follows: this field runs to the end of the text, which is how the decoder finds its
  // length.
  w.put(data.ImagesMD5, strnlen(data.ImagesMD5, sizeof data.ImagesMD5 - 1));

  // This must come after the last character is written, since the sum covers the whole text; the
  // placeholder at position 1 does not count.
  output[1] = sqmdCheckDigit(output, w.position);
  output[w.position] = '\0';
  if (length) *length = w.position;
  return kSqmdOk;
}

// ---- Decoding -------------------------------------------------------------------

namespace {

// A reader over [text, text + length).
struct Reader {
  const char* text;
  uint32_t length;
  uint32_t position;

  // Comparing with what is left, instead of adding n to the position, avoids overflow.
  bool has(uint32_t n) const { return position <= length && n <= length - position; }
  // The characters up to the next dot into out (at most limit, then tooLong),
  // the dot consumed. -1 when the text ends before the dot.
  int32_t segment(char* out, size_t& used, size_t limit, int32_t tooLong) {
    // The count of characters used belongs to the caller, so a second call goes on where the first
    // stopped; the body's two segments are joined that way under one limit. No terminator is
    // written here.
    for (;;) {
      if (!has(1)) return kSqmdShort;
      const char c = text[position++];
      if (c == '.') return kSqmdOk;
      if (used >= limit) return tooLong;
      out[used++] = c;
    }
  }
  // Reads one segment more than there are dots and puts the dots back between them. These count
  // towards the limit, and the caller's field needs one more place for the terminator.
  int32_t domain(char* out, uint32_t dots, size_t limit, int32_t tooLong) {
    size_t used = 0;
    for (uint32_t i = 0; i <= dots; ++i) {
      if (i > 0) {
        if (used >= limit) return tooLong;
        out[used++] = '.';
      }
      if (int32_t r = segment(out, used, limit, tooLong); r != kSqmdOk) return r;
    }
    out[used] = '\0';
    return kSqmdOk;
  }
};

}  // namespace

// A first character below 'a' names no version: -3, so that it cannot be
// taken for one of the other answers.
int32_t verifySqmd(const char* text, uint32_t length) {
  // Ten characters cover everything read at fixed positions before the Reader takes over: the
  // version, the check digit and the five packed digits at 3 to 7.
  if (!text || length < 10) return kSqmdShort;
  if (sqmdCheckDigit(text, length) != text[1]) return kSqmdChecksum;
  const int32_t version = static_cast<unsigned char>(text[0]) - 'a';
  return version < 0 ? kSqmdVersion : version;
}

int32_t decodeSqmd(const char* text, uint32_t length, SQMDData& data) {
  const int32_t version = verifySqmd(text, length);
  if (version < 0) return version;
  // verifySqmd accepts higher versions when the check digit is right; they are refused here
  // because their layout is not known.
  if (version > static_cast<int32_t>(kSqmdMaxVersion)) return kSqmdVersion;
  data.Version = static_cast<uint32_t>(version);

  uint32_t code = 0;
  // The lowest digit stands at position 3, so the loop runs from 7 down to 3.
  for (int i = 4; i >= 0; --i) code = code * 36 + base36Value(text[3 + i]);
  data.SameFromTo = code & 1;
  data.MultipleURLs = (code >> 1) & 1;
  const uint32_t fromDots = (code >> 2) & 15;
  const uint32_t urlDots = (code >> 6) & 31;
  // The lowest 11 bits (two flags, 4 and 5 bits of dot counts) are the same in every version. With
  // the number 593988 from the encoder's example both counts are 1 and 290 remains: block code 2,
  // type 2 and the server bit set.
  code >>= 11;
  uint32_t serverBit = 0;
  if (version >= 4) {
    const uint32_t sizeCode = code & 15;
    data.FuzzyBodyBS = sizeCode < 6 ? kBlockSizes[sizeCode] : 0;
    const uint32_t type = (code >> 4) & 15;
    // A type out of range reads as 4, SQMDUnknown, while the encoder writes such a type as 0.
    data.QueryType = type <= 10 ? type : 4;
    serverBit = (code >> 8) & 1;
  } else {
    data.FuzzyBodyBS = code & 127;
    const uint32_t type = (code >> 7) & 7;
    data.QueryType = type <= 6 ? type : 4;
    serverBit = (code >> 10) & 1;
  }
  data.Product = serverBit ? 0 : 1;

  // Position 8 is the first after the five packed digits. A size from version 0 stays in units of
  // 1024; in later versions it is the number given to the encoder modulo 1679616.
  Reader r{text, length, 8};
  const bool sized = version == 0 ? getSmallFileSize(&data.FileSize, text, length, r.position)
                                  : getBase36Number4(&data.FileSize, text, length, r.position);
  if (!sized || !r.has(1)) return kSqmdShort;
  if (text[r.position++] != '.') return kSqmdNoDot;

  // Not reset between the two body segments, so the second is appended to the first and the 100
  // characters apply to both together.
  size_t used = 0;
  if (int32_t e = r.segment(data.FuzzyBody, used, 100, kSqmdBodyTooLong); e != kSqmdOk) return e;
  // The marker of a body of at most 60 characters; anything else is the
  // body's second segment (which may itself hold a zero).
  if (r.has(4) && std::memcmp(text + r.position, "x0x.", 4) == 0) {
    r.position += 4;
  } else if (int32_t e = r.segment(data.FuzzyBody, used, 100, kSqmdBodyTooLong); e != kSqmdOk) {
    return e;
  }
  data.FuzzyBody[used] = '\0';

  used = 0;
  if (int32_t e = r.segment(data.FuzzySubject, used, 10, kSqmdSubjectTooLong); e != kSqmdOk) return e;
  data.FuzzySubject[used] = '\0';
  if (int32_t e = r.domain(data.UrlDomain, urlDots, 40, kSqmdUrlDomainTooLong); e != kSqmdOk) return e;
  if (int32_t e = r.domain(data.FromDomain, fromDots, 30, kSqmdFromDomainTooLong); e != kSqmdOk) return e;

  // One check covers the seven IP letters and three digests of six, which have no separators
  // between them.
  if (!r.has(7 + 18)) return kSqmdShort;
  uint32_t ip = 0;
  for (int i = 6; i >= 0; --i) ip = ip * 26 + static_cast<uint32_t>(static_cast<unsigned char>(text[r.position + i]) - 'a');
  data.IP = ip;
  r.position += 7;
  for (char* digest : {data.MidMD5, data.SumHeadersMD5, data.FromMD5}) {
    std::memcpy(digest, text + r.position, 6);
    digest[6] = '\0';
    r.position += 6;
  }

  // Older versions end before these digits. Their fields are then left as the caller passed them,
  // so a record used before keeps its old counts and flags.
  if (version >= 2) {
    if (!r.has(2)) return kSqmdShort;
    const uint32_t first = base36Value(text[r.position++]);
    const uint32_t second = base36Value(text[r.position++]);
    data.UrlsCount = static_cast<int8_t>(first & 7);
    data.CharsetId = static_cast<uint8_t>((first >> 3) & 3);
    data.ExistAttach = (second >> 4) & 1;
    data.PartsCount = static_cast<int8_t>((second >> 2) & 3);
    data.isQuotedPrintable = (second >> 1) & 1;
    data.isListHeaders = second & 1;
  }
  if (version >= 3) {
    if (!r.has(3)) return kSqmdShort;
    ++r.position;  // the dot
    data.IsFromAddrInBody = text[r.position++] == 'a' ? 0 : 1;
    data.ImagesCount = static_cast<uint8_t>(static_cast<unsigned char>(text[r.position++]) - 'a');
    // The rest of the text, cut to what the record holds.
    const uint32_t rest = length - r.position;
    // At most 9 characters are kept, leaving room for the terminator; a longer rest is cut without
    // an error.
    const uint32_t kept = rest < sizeof data.ImagesMD5 - 1 ? rest : sizeof data.ImagesMD5 - 1;
    std::memcpy(data.ImagesMD5, text + r.position, kept);
    data.ImagesMD5[kept] = '\0';
  }
  return kSqmdOk;
}

// ---- Named values and dumps ------------------------------------------------------

namespace {

struct SNamedValue {
  const char* name;   // the map's name
  const char* label;  // the dumps' label
  ascommon::sstring value;
};

// Must match the rows in namedValues: a missing row would leave an entry with null name and label.
constexpr uint32_t kFieldCount = 24;

ascommon::sstring decimal(uint64_t value) {
  char text[24];
  // 24 characters are enough for the 20 digits of the largest 64-bit number and its terminator.
  const int n = std::snprintf(text, sizeof text, "%" PRIu64, value);
  return ascommon::sstring(text, static_cast<size_t>(n));
}

ascommon::sstring signedDecimal(int64_t value) {
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%" PRId64, value);
  return ascommon::sstring(text, static_cast<size_t>(n));
}

ascommon::sstring fieldText(const char* field, size_t size) { return ascommon::sstring(field, strnlen(field, size)); }

// Passing null to a %s format is undefined, so a null text is shown as an empty one.
const char* shown(const ascommon::sstring& value) { return value.c_str() ? value.c_str() : ""; }

// The 24 fields in record order; named shows product and query type by name.
void namedValues(const SQMDData& d, SNamedValue (&out)[kFieldCount], bool named) {
  // The row order is what kDumpOrder indexes; moving a row changes the dumps unless the indexes
  // there move too.
  const SNamedValue values[kFieldCount] = {
      {"Version", "Version", decimal(d.Version)},
      {"Product", "Product", named ? ascommon::sstring(getProductName(d.Product)) : decimal(d.Product)},
      {"QueryType", "Query type", named ? ascommon::sstring(getQueryTypeName(d.QueryType)) : decimal(d.QueryType)},
      {"FuzzyBodyBS", "Fuzzy body BS", decimal(d.FuzzyBodyBS)},
      {"MultipleURLs", "Multiple URLS", decimal(d.MultipleURLs)},
      {"SameFromTo", "Same From and To", decimal(d.SameFromTo)},
      {"FileSize", "File size (KB)", decimal(d.FileSize)},
      {"CharsetId", "CharsetId", decimal(d.CharsetId)},
      {"ExistAttach", "Exist atachment", decimal(d.ExistAttach)},
      {"UrlsCount", "Urls count", signedDecimal(d.UrlsCount)},
      {"PartsCount", "Parts count", signedDecimal(d.PartsCount)},
      {"isQuotedPrintable", "Is quoted printable", decimal(d.isQuotedPrintable)},
      {"isListHeaders", "Is list headers", decimal(d.isListHeaders)},
      {"FuzzyBody", "Fuzzy body", fieldText(d.FuzzyBody, sizeof d.FuzzyBody)},
      {"FuzzySubject", "Fuzzy subject", fieldText(d.FuzzySubject, sizeof d.FuzzySubject)},
      {"UrlDomain", "URL domain", fieldText(d.UrlDomain, sizeof d.UrlDomain)},
      {"FromDomain", "FROM domain", fieldText(d.FromDomain, sizeof d.FromDomain)},
      {"IP", "IP", decimal(d.IP)},
      {"MidMD5", "MessageID MD5", fieldText(d.MidMD5, sizeof d.MidMD5)},
      {"SumHeadersMD5", "Headers summary MD5", fieldText(d.SumHeadersMD5, sizeof d.SumHeadersMD5)},
      {"FromMD5", "From MD5", fieldText(d.FromMD5, sizeof d.FromMD5)},
      {"ImagesMD5", "Images MD5", fieldText(d.ImagesMD5, sizeof d.ImagesMD5)},
      {"ImagesCount", "Images Count", decimal(d.ImagesCount)},
      {"IsFromAddrInBody", "Is From Addr in body", decimal(d.IsFromAddrInBody)},
  };
  for (uint32_t i = 0; i < kFieldCount; ++i) out[i] = values[i];
}

// The dumps' order of the fields (indexes into namedValues).
constexpr uint32_t kDumpOrder[kFieldCount] = {0, 1, 2, 3, 4, 5, 6, 13, 14, 15, 16, 17,
                                              18, 19, 20, 7, 8, 9, 10, 11, 12, 22, 21, 23};

constexpr const char* kDumpHeading = "[SQMD] Created the following SQMD data structure:\n";

// Appends to a bounded buffer; the buffer stays terminated.
struct Bounded {
  char* buffer;
  uint32_t size;
  uint32_t used = 0;

  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // Once the buffer is full, used stays at size - 1 and later calls add nothing; a size of 0
    // also ends here.
    if (!buffer || used + 1 >= size) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer + used, size - used, format, args);
    va_end(args);
    // vsnprintf answers the length it wanted, not what fitted. With size 10, 6 used and 8 wanted,
    // 14 is too many, so used becomes 9, the place of the terminator.
    if (n > 0) used = static_cast<uint32_t>(used + static_cast<uint32_t>(n) < size ? used + n : size - 1);
  }
};

}  // namespace

int32_t decodeSqmdToMap(const char* text, uint32_t length, ascommon::CMap<ascommon::sstring, ascommon::sstring>& map,
                        bool noText) {
  SNamedValue values[kFieldCount];
  if (noText) {
    // The empty record only supplies the field names; its values are replaced next, and the text
    // is not looked at.
    namedValues(SQMDData{}, values, false);
    for (auto& v : values) v.value = "NoN";
  } else {
    SQMDData data;
    if (int32_t result = decodeSqmd(text, length, data); result != kSqmdOk) return result;
    namedValues(data, values, false);
  }
  map.removeAll();
  for (const auto& v : values) map.add(ascommon::sstring(v.name), v.value);
  return kSqmdOk;
}

void logSqmdData(FILE* file, const SQMDData& data) {
  if (!file) return;
  SNamedValue values[kFieldCount];
  namedValues(data, values, true);
  std::fputs(kDumpHeading, file);
  for (uint32_t i : kDumpOrder) std::fprintf(file, "       %-20s= %s\n", values[i].label, shown(values[i].value));
}

int32_t formatSqmdData(char* buffer, uint32_t size, const SQMDData& data) {
  SNamedValue values[kFieldCount];
  namedValues(data, values, true);
  Bounded out{buffer, size};
  // With a size of 1 the add calls write nothing, so this line alone terminates the buffer.
  if (buffer && size) buffer[0] = '\0';
  out.add("%s", kDumpHeading);
  for (uint32_t i : kDumpOrder) out.add("       %-20s= %s\n", values[i].label, shown(values[i].value));
  return static_cast<int32_t>(out.used);
}

int32_t formatSqmdPackage(char* buffer, uint32_t size, const SQMDData& data) {
  SNamedValue values[kFieldCount];
  namedValues(data, values, true);
  Bounded out{buffer, size};
  if (buffer && size) buffer[0] = '\0';
  out.add(" Package content:");
  // The brackets make an empty value visible on the shared line.
  for (uint32_t i : kDumpOrder) out.add(" %s = [%s]", values[i].label, shown(values[i].value));
  return static_cast<int32_t>(out.used);
}

}  // namespace sqmdutils
