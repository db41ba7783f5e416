// One URL found in a message: the text as found, its components with their
// positions, the decoded forms, the host, the registered domain and a
// normalised form, and the flags the heuristics read.
//
// The URL parser (url_parser.h) fills the components through the setters and
// asks the record to validate itself; the decoded forms, the host, the domain
// and the normalised URL are computed by the first getter that needs them and
// kept. Records are plain values: they are copied into vectors of records and
// the URL infos of an HTML part (html_url_info.h) point into those vectors.
//
// Percent decoding (every decoded field): "%" and two hexadecimal digits of a
// value from 1 to 126 become that byte ("%00" and values from 127 stay as
// written); the UTF-8 forms of U+3002, U+FF0E and U+FF61 become "." and set
// ideographicDot; the last two bytes of a text are copied as they are; with
// stripBom every EF BB BF sequence is then removed. Linear in the text.
//
// Not thread-safe: a record is used by one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/host_alloc.h"
#include "common/sstring.h"

namespace urlutils {

// Character classes of the URL grammar, one per byte value.
enum UrlCharClass : uint8_t {
  kUrlClassOther = 0,     // controls, # % & / : ? @ \ and bytes from 0x7F
  kUrlClassLetter = 1,    // A-Z a-z
  kUrlClassDigit = 2,     // 0-9
  kUrlClassSubDelim = 3,  // ! $ ' ( ) * + , ; =
  kUrlClassMark = 4,      // - . _ ~
  kUrlClassBreak = 5,     // space " < > [ ] ^ ` { | }
};
constexpr std::array<UrlCharClass, 256> makeUrlCharClasses() {
  std::array<UrlCharClass, 256> classes{};
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] = kUrlClassLetter;
  for (int c = 'a'; c <= 'z'; ++c) classes[c] = kUrlClassLetter;
  for (int c = '0'; c <= '9'; ++c) classes[c] = kUrlClassDigit;
  for (char c : std::string_view("!$'()*+,;=")) classes[static_cast<unsigned char>(c)] = kUrlClassSubDelim;
  for (char c : std::string_view("-._~")) classes[static_cast<unsigned char>(c)] = kUrlClassMark;
  for (char c : std::string_view(" \"<>[]^`{|}")) classes[static_cast<unsigned char>(c)] = kUrlClassBreak;
  return classes;
}
inline constexpr std::array<UrlCharClass, 256> kUrlCharClasses = makeUrlCharClasses();
inline UrlCharClass charClass(unsigned char byte) { return kUrlCharClasses[byte]; }

// Result of the host computation for a port above 65534, or for text after
// the port of a URL that has a path, query or fragment.
constexpr int32_t kUrlBadPort = -1338;

// Host kinds.
enum : int32_t { kHostName = 0, kHostIPv4 = 1, kHostIPv6 = 2 };

class URLParser;

class TUrl : public ascommon::CHostAllocated {
 public:
  // Fourteen empty strings, all numbers and flags 0.
  TUrl();
  TUrl(const TUrl& other);
  TUrl(TUrl&& other) noexcept;
  TUrl& operator=(const TUrl& other);
  TUrl& operator=(TUrl&& other) noexcept;
  ~TUrl();

  // Setters used by the parser: the component text[start, start + length)
  // and its position; each answers the string's error code (0 or -2).
  // setAuthority also sets hostIsHex (authorities longer than 5 characters),
  // setPath the extension. setUrlText takes the searched text and the URL's
  // offset in it, which becomes urlStart.
  int32_t setScheme(const char* text, uint64_t start, uint64_t length);
  int32_t setAuthority(const char* text, uint64_t start, uint64_t length);
  int32_t setPath(const char* text, uint64_t start, uint64_t length);
  int32_t setQuery(const char* text, uint64_t start, uint64_t length);
  int32_t setFragment(const char* text, uint64_t start, uint64_t length);
  int32_t setUrlText(const char* text, uint64_t start, uint64_t length);

  // Back to the state after construction: every string empty (the cached
  // forms included), every number and flag 0.
  void clear();

  // Whether other holds the same URL in every field, its position in the
  // searched text (urlStart) aside: then every getter answers the same.
  bool sameAs(const TUrl& other) const;

  // Scheme check ("http", "https" or "ftp" at the end of the written scheme,
  // leading junk left outside the URL), host, host kind and the plausibility
  // rules of a URL found in free text; then the Base64 checks of path and
  // query on success.
  bool validate();

  // Copies of the cached forms, computed first when empty. The host is the
  // decoded authority without a leading "www." (any case), the port and one
  // trailing "."; the domain is the registered domain, lower-cased (an IP
  // address host unchanged). The normalised URL is the decoded URL; only the
  // scheme, "://" and the raw authority when the decoded URL is longer than
  // 2048 characters; empty when scheme and authority reach 2049 characters.
  ascommon::sstring getDecodedUrl();
  ascommon::sstring getDecodedPath();
  ascommon::sstring getUrl();
  ascommon::sstring getHost();
  ascommon::sstring getDomain();

  // The URL text from schemeStart on (not cached).
  ascommon::sstring getRawUrl() const;
  ascommon::sstring getUrlFromScheme() const { return getRawUrl(); }
  // The URL text from the authority (after its "www.") to the end.
  ascommon::sstring getAuthorityAndRest() const;
  // The recognised scheme ("http", "https", "ftp"); empty without scheme.
  const ascommon::sstring& getDecodedScheme() const { return decodedScheme; }

  void setEmbedded(bool embeddedUrl) { embedded = embeddedUrl ? 1 : 0; }
  bool isEmbedded() const { return embedded != 0; }
  bool isBareHost() const { return bareHost != 0; }

  // Percent-decodes input into output (see above). 0 or -2.
  int32_t percentDecode(const ascommon::sstring& input, ascommon::sstring& output);

  // ---- Fields (positions are offsets into the URL text) ----
  ascommon::sstring scheme;         // as found, without ':'
  ascommon::sstring decodedScheme;  // after the scheme check: the accepted name
  ascommon::sstring rawAuthority;
  ascommon::sstring path;       // from its '/'
  ascommon::sstring extension;  // of the path's last segment
  ascommon::sstring query;      // from its '?'
  ascommon::sstring fragment;   // from its '#'
  uint64_t urlStart = 0;        // offset of the URL text in the searched text
  uint64_t schemeStart = 0;     // where the URL proper begins in the URL text
  uint64_t schemeLength = 0;
  uint64_t authorityStart = 0;
  uint64_t authorityLength = 0;
  uint8_t hostIsHex = 0;
  uint64_t pathStart = 0;
  uint64_t pathLength = 0;
  uint64_t queryStart = 0;
  uint64_t queryLength = 0;
  uint64_t fragmentStart = 0;
  uint64_t fragmentLength = 0;
  uint8_t stripBom = 0;        // decoding removes EF BB BF sequences
  uint8_t entityInHost = 0;    // a decoded HTML entity lies inside the authority
  uint8_t ideographicDot = 0;  // decoding turned U+3002, U+FF0E or U+FF61 into '.'
  uint8_t embedded = 0;        // begins inside the previous URL of the same text
  int32_t hostKind = kHostName;
  uint8_t bareHost = 0;  // an e-mail address rather than a URL
  uint8_t atInBase64Query = 0;
  uint8_t atInBase64Path = 0;
  uint8_t httpInBase64Path = 0;
  uint8_t built = 0;  // normalizedUrl was computed
  ascommon::sstring urlText;
  ascommon::sstring decodedAuthority;
  ascommon::sstring decodedUrl;
  ascommon::sstring host;
  ascommon::sstring domain;
  ascommon::sstring decodedPath;
  ascommon::sstring normalizedUrl;
  int32_t port = 0;
  uint8_t hasWww = 0;
  // Carried by copies and cleared by clear(); nothing sets it.
  uint8_t encodedDomain = 0;

 private:
  friend class URLParser;

  // The parser validates a candidate before copying its long components: it
  // sets the positions of path, query, fragment and URL text and lends the
  // URL text's length and a finder for "http" inside it.
  struct DeferredText {
    uint64_t length = 0;
    bool (*containsHttp)(void* context, uint64_t length) = nullptr;
    void* context = nullptr;
  };

  int32_t computeHost();
  int32_t computeDomain();
  bool knownSuffix();
  // Steps of validate before the Base64 checks.
  bool checkUrl();
  void finishChecks();
  bool urlTextContainsHttp() const;
  void shortenUrlText(uint64_t count);
  void copyScalars(const TUrl& other);

  DeferredText* m_deferred = nullptr;  // not owned; only during the parser's check
};

using TUrlVector = std::vector<TUrl, ascommon::host_allocator<TUrl>>;

// 1 for a dotted IPv4 address, 2 for an IPv6 literal, else 1 when
// allowNumeric and the text (at least 6 bytes) is a numeric inet_addr form
// whose first byte is not 0, else 0.
int32_t getHostType(const char* text, size_t length, bool allowNumeric);
// Four decimal numbers of at most 255 (one with a leading 0 must be 0),
// single dots between them, optionally one dot before the first; the whole
// text.
bool isIPv4(const char* text, size_t length);
// Hexadecimal groups of at most FFFF separated by ':', "::" at most once,
// optionally in brackets (then the text must end with ']'); true with eight
// or more groups or with "::".
bool isIPv6(const char* text, size_t length);
// Number of EF BB BF sequences. The scan steps 3 bytes at every byte of 0x80
// or above that has two more after it (counted or not), else 1: so the mark
// inside C3 A9 EF BB BF is not counted.
uint64_t countUtf8Bom(const char* buffer, size_t length);
// ASCII letters and digits copied, every other byte as "%" and two upper-case
// hexadecimal digits. Always 0 (output stays unchanged when memory fails).
int32_t percentEncode(const ascommon::sstring& input, ascommon::sstring& output);

}  // namespace urlutils
