/*
 * Turns the pieces of a URL that the setters store into a checked record with decoded text, host,
 * domain and normalised form. validate runs the scheme, host and plausibility rules in checkUrl,
 * then lets finishChecks look for Base64 content in path and query. The decoded authority feeds
 * the host, the host feeds the domain, and the domain feeds the suffix test, so a late step
 * computes the earlier ones it lacks. Results are cached in the record's own strings, and an empty
 * string mostly means "not computed yet". The free functions at the end classify hosts and scan or
 * encode text without a record.
 */
#include "engines/urlparser/url_record.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "common/base64.h"
#include "common/inet_addr.h"
#include "engines/urlparser/domain_suffix.h"

namespace urlutils {

namespace {

using ascommon::sstring;

// The -1 for a non-digit lets callers test the digit and take its value in one call, so a result
// has to be checked before it is used in arithmetic.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Works on A-Z alone and does not depend on the locale, so bytes of UTF-8 sequences pass through
// unchanged.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool startsWithNoCase(const sstring& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (text.length() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (lowerAscii(text.c_str()[i]) != lowerAscii(prefix[i])) return false;
  }
  return true;
}

// The search is case-sensitive and bounded by the stored length, not by a NUL byte. An empty text
// gives false before a view is built on its pointer.
bool contains(const sstring& text, std::string_view needle) {
  if (text.empty()) return false;
  return std::string_view(text.c_str(), text.length()).find(needle) != std::string_view::npos;
}

// Is the 3-byte sequence at p (3 bytes readable) the UTF-8 form of a
// character that looks like a full stop (U+3002, U+FF0E, U+FF61)?
bool isIdeographicDot(const unsigned char* p) {
  return (p[0] == 0xE3 && p[1] == 0x80 && p[2] == 0x82) || (p[0] == 0xEF && p[1] == 0xBC && p[2] == 0x8E) ||
         (p[0] == 0xEF && p[1] == 0xBD && p[2] == 0xA1);
}

bool isBom(const unsigned char* p) { return p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF; }

// strtoul in base 10 over a bounded text: leading white space, an optional
// sign, digits; saturates; *end receives the index after the digits (the
// start when none were read).
uint64_t readDecimal(const char* text, size_t from, size_t length, size_t* end) {
  size_t i = from;
  while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t digitsStart = i;
  uint64_t value = 0;
  while (i < length && isDigit(text[i])) {
    // The test comes before the multiplication, so the value cannot wrap. Once the cap is stored
    // it fails this test too, and further digits leave it there, well above the port limit in
    // computeHost.
    if (value < UINT64_MAX / 100)
      value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    else
      value = UINT64_MAX / 10;  // far beyond any port
    ++i;
  }
  // Without digits the index goes back to the start, which makes the caller count skipped blanks
  // and a sign as text after the port.
  if (i == digitsStart) {
    *end = from;
    return 0;
  }
  *end = i;
  // "-0" still reads as 0, while "-1" becomes the largest value and is refused as a port.
  if (negative && value != 0) return UINT64_MAX;  // strtoul's wrap-around: never a port
  return value;
}

// A Base64 decoding of text (standard alphabet, stopping at the first byte
// outside it), into out. false when memory fails.
bool decodeBase64(const sstring& text, sstring& out) {
  // The length reported first sizes the buffer; the count from the decoding itself then sets the
  // final length. Text that yields nothing is a success with an empty out, so callers have to test
  // for emptiness themselves.
  const int32_t size = ascommon::base64DecodedLength(text.c_str(), false);
  if (size <= 0) {
    out.clear();
    return true;
  }
  if (out.resize(static_cast<size_t>(size), 0) != 0) return false;
  const int32_t n = ascommon::base64Decode(out.data(), text.c_str(), false);
  out.setLength(static_cast<size_t>(n < 0 ? 0 : n));
  return true;
}

// Used as a plausibility filter after Base64 decoding: ordinary words often fit the Base64
// alphabet, but tend to decode to bytes of 0x80 and above. An empty text passes.
bool allAscii(const sstring& bytes) {
  for (size_t i = 0; i < bytes.length(); ++i) {
    if (static_cast<unsigned char>(bytes.c_str()[i]) >= 0x80) return false;
  }
  return true;
}

// A null text or a zero length empties the target and counts as success. Otherwise start + length
// has to lie inside text, because no bound is known here.
int32_t assignPart(sstring& target, const char* text, uint64_t start, uint64_t length) {
  if (!text || length == 0) {
    target.clear();
    return 0;
  }
  return target.assign(text + start, static_cast<size_t>(length));
}

// The numeric host test of the classic inet_addr: an address whose first
// byte is not 0 (all-ones is inet_addr's failure value).
bool numericHost(const char* text, size_t length) {
  uint32_t address = 0;
  if (!ascommon::parseInetAddr(text, length, &address)) return false;
  if (address == ascommon::kInetAddrNone) return false;
  return (address >> 24) != 0;
}

}  // namespace

// ---- Construction and copies ------------------------------------------------

TUrl::TUrl() = default;

// The member list is spelled out here, in the move constructor, in both assignments, in sameAs and
// in clear; numbers and flags go through copyScalars. A new field has to be added to each of these
// places that concerns it, or copies lose it without an error.
TUrl::TUrl(const TUrl& other)
    : scheme(other.scheme),
      decodedScheme(other.decodedScheme),
      rawAuthority(other.rawAuthority),
      path(other.path),
      extension(other.extension),
      query(other.query),
      fragment(other.fragment),
      urlText(other.urlText),
      decodedAuthority(other.decodedAuthority),
      decodedUrl(other.decodedUrl),
      host(other.host),
      domain(other.domain),
      decodedPath(other.decodedPath),
      normalizedUrl(other.normalizedUrl) {
  copyScalars(other);
}

// Being noexcept, this lets a growing std::vector move records instead of copying their strings.
// The source keeps its numbers and flags, built among them, so it needs clear() before it is
// filled again.
TUrl::TUrl(TUrl&& other) noexcept
    : scheme(std::move(other.scheme)),
      decodedScheme(std::move(other.decodedScheme)),
      rawAuthority(std::move(other.rawAuthority)),
      path(std::move(other.path)),
      extension(std::move(other.extension)),
      query(std::move(other.query)),
      fragment(std::move(other.fragment)),
      urlText(std::move(other.urlText)),
      decodedAuthority(std::move(other.decodedAuthority)),
      decodedUrl(std::move(other.decodedUrl)),
      host(std::move(other.host)),
      domain(std::move(other.domain)),
      decodedPath(std::move(other.decodedPath)),
      normalizedUrl(std::move(other.normalizedUrl)) {
  copyScalars(other);
}

TUrl& TUrl::operator=(const TUrl& other) {
  if (this == &other) return *this;
  scheme = other.scheme;
  decodedScheme = other.decodedScheme;
  rawAuthority = other.rawAuthority;
  path = other.path;
  extension = other.extension;
  query = other.query;
  fragment = other.fragment;
  urlText = other.urlText;
  decodedAuthority = other.decodedAuthority;
  decodedUrl = other.decodedUrl;
  host = other.host;
  domain = other.domain;
  decodedPath = other.decodedPath;
  normalizedUrl = other.normalizedUrl;
  copyScalars(other);
  return *this;
}

TUrl& TUrl::operator=(TUrl&& other) noexcept {
  if (this == &other) return *this;
  scheme = std::move(other.scheme);
  decodedScheme = std::move(other.decodedScheme);
  rawAuthority = std::move(other.rawAuthority);
  path = std::move(other.path);
  extension = std::move(other.extension);
  query = std::move(other.query);
  fragment = std::move(other.fragment);
  urlText = std::move(other.urlText);
  decodedAuthority = std::move(other.decodedAuthority);
  decodedUrl = std::move(other.decodedUrl);
  host = std::move(other.host);
  domain = std::move(other.domain);
  decodedPath = std::move(other.decodedPath);
  normalizedUrl = std::move(other.normalizedUrl);
  copyScalars(other);
  return *this;
}

TUrl::~TUrl() = default;

// Called last by both constructors and both assignments, so that the four ways of copying cannot
// drift apart in the numbers and flags.
void TUrl::copyScalars(const TUrl& other) {
  urlStart = other.urlStart;
  schemeStart = other.schemeStart;
  schemeLength = other.schemeLength;
  authorityStart = other.authorityStart;
  authorityLength = other.authorityLength;
  hostIsHex = other.hostIsHex;
  pathStart = other.pathStart;
  pathLength = other.pathLength;
  queryStart = other.queryStart;
  queryLength = other.queryLength;
  fragmentStart = other.fragmentStart;
  fragmentLength = other.fragmentLength;
  stripBom = other.stripBom;
  entityInHost = other.entityInHost;
  ideographicDot = other.ideographicDot;
  embedded = other.embedded;
  hostKind = other.hostKind;
  bareHost = other.bareHost;
  atInBase64Query = other.atInBase64Query;
  atInBase64Path = other.atInBase64Path;
  httpInBase64Path = other.httpInBase64Path;
  built = other.built;
  port = other.port;
  hasWww = other.hasWww;
  encodedDomain = other.encodedDomain;
  m_deferred = nullptr;  // the lent text belongs to the parser's check only
}

// The cached strings and built take part in the comparison. Two records of the same URL therefore
// differ when getUrl was called on one of them and not on the other.
bool TUrl::sameAs(const TUrl& other) const {
  const sstring TUrl::*const texts[] = {&TUrl::scheme,  &TUrl::decodedScheme,    &TUrl::rawAuthority, &TUrl::path,
                                        &TUrl::extension, &TUrl::query,         &TUrl::fragment,     &TUrl::urlText,
                                        &TUrl::decodedAuthority, &TUrl::decodedUrl, &TUrl::host,       &TUrl::domain,
                                        &TUrl::decodedPath, &TUrl::normalizedUrl};
  for (const sstring TUrl::*text : texts) {
    const sstring& a = this->*text;
    const sstring& b = other.*text;
    if (a.length() != b.length()) return false;
    // Compared by length and bytes, since a decoded text is not treated as NUL-terminated; the
    // length test above makes the single length valid for both sides.
    if (a.length() > 0 && std::memcmp(a.c_str(), b.c_str(), a.length()) != 0) return false;
  }
  return schemeStart == other.schemeStart && schemeLength == other.schemeLength &&
         authorityStart == other.authorityStart && authorityLength == other.authorityLength &&
         hostIsHex == other.hostIsHex && pathStart == other.pathStart && pathLength == other.pathLength &&
         queryStart == other.queryStart && queryLength == other.queryLength &&
         fragmentStart == other.fragmentStart && fragmentLength == other.fragmentLength &&
         stripBom == other.stripBom && entityInHost == other.entityInHost && ideographicDot == other.ideographicDot &&
         embedded == other.embedded && hostKind == other.hostKind && bareHost == other.bareHost &&
         atInBase64Query == other.atInBase64Query && atInBase64Path == other.atInBase64Path &&
         httpInBase64Path == other.httpInBase64Path && built == other.built && port == other.port &&
         hasWww == other.hasWww && encodedDomain == other.encodedDomain;
}

// The setters leave the cached decoded forms, host and domain alone, so a record that is reused
// for another URL has to pass through here first. Flags such as stripBom and embedded are reset
// too and have to be set afterwards.
void TUrl::clear() {
  for (sstring* s : {&scheme, &decodedScheme, &rawAuthority, &path, &extension, &query, &fragment, &urlText,
                     &decodedAuthority, &decodedUrl, &host, &domain, &decodedPath, &normalizedUrl}) {
    s->clear();
    // computeHost and computeDomain read the error code after assigning, so an old -2 must not
    // stay behind in a string.
    s->setLastError(0);
  }
  urlStart = schemeStart = schemeLength = authorityStart = authorityLength = 0;
  pathStart = pathLength = queryStart = queryLength = fragmentStart = fragmentLength = 0;
  hostIsHex = stripBom = entityInHost = ideographicDot = embedded = 0;
  hostKind = kHostName;
  bareHost = atInBase64Query = atInBase64Path = httpInBase64Path = built = 0;
  port = 0;
  hasWww = 0;
  encodedDomain = 0;
  m_deferred = nullptr;
}

// ---- Setters ----------------------------------------------------------------

int32_t TUrl::setScheme(const char* text, uint64_t start, uint64_t length) {
  schemeStart = start;
  schemeLength = length;
  return assignPart(scheme, text, start, length);
}

int32_t TUrl::setAuthority(const char* text, uint64_t start, uint64_t length) {
  authorityStart = start;
  authorityLength = length;
  hostIsHex = 0;
  if (text && length > 5) {
    bool hex = true;
    for (uint64_t i = 0; i < length && hex; ++i) {
      const char c = text[start + i];
      hex = hexValue(c) >= 0 || c == 'X' || (c == 'x' && i == 1);
    }
    hostIsHex = hex ? 1 : 0;
  }
  return assignPart(rawAuthority, text, start, length);
}

int32_t TUrl::setPath(const char* text, uint64_t start, uint64_t length) {
  pathStart = start;
  pathLength = length;
  // Cleared before the path is stored, so neither a failed assignment nor a path without an
  // extension keeps the previous one.
  extension.clear();
  const int32_t result = assignPart(path, text, start, length);
  if (result != 0 || path.length() <= 2) return result;
  // The extension of the last segment: trailing '.' and '/' set aside.
  const char* p = path.c_str();
  // For "/a/b.tar.gz/" the scan steps back over the final '/' to 'z', and the loop below then
  // stops at the nearest '.', giving "gz".
  size_t last = path.length() - 1;
  while (last > 0 && (p[last] == '.' || p[last] == '/')) --last;
  // Reached with '/' when the path consists of dots and slashes alone, as "/../": there is no
  // segment to take an extension from.
  if (p[last] == '/') return result;
  // The byte at last is not a '.', so an extension found here has at least one character. A '/'
  // met first ends the search, which keeps dots of earlier folders out.
  for (size_t i = last; i > 0 && p[i] != '/'; --i) {
    if (p[i] == '.') return extension.assign(p + i + 1, last - i);
  }
  return result;
}

int32_t TUrl::setQuery(const char* text, uint64_t start, uint64_t length) {
  queryStart = start;
  queryLength = length;
  return assignPart(query, text, start, length);
}

int32_t TUrl::setFragment(const char* text, uint64_t start, uint64_t length) {
  fragmentStart = start;
  fragmentLength = length;
  return assignPart(fragment, text, start, length);
}

int32_t TUrl::setUrlText(const char* text, uint64_t start, uint64_t length) {
  urlStart = start;
  return assignPart(urlText, text, start, length);
}

// ---- Decoding -----------------------------------------------------------------

int32_t TUrl::percentDecode(const sstring& input, sstring& output) {
  // The decoded text is built in a separate buffer and moved into output at the end, so output
  // keeps its old value when the buffer cannot be allocated. One pass is made: "%2541" becomes
  // "%41" and is not decoded again.
  const size_t n = input.length();
  if (n == 0) {
    output.assign("", 0);
    return output.getLastError() == -2 ? -2 : 0;
  }
  sstring work;
  if (work.resize(n + 1, 0) != 0) return -2;
  const char* in = input.c_str();
  char* out = work.data();
  size_t o = 0;
  size_t i = 0;
  // Steps of three are taken when three bytes remain, so i cannot pass n and the unsigned
  // difference cannot wrap. The output never grows beyond the input, which is why n + 1 bytes are
  // enough.
  while (n - i >= 3) {
    const auto* u = reinterpret_cast<const unsigned char*>(in + i);
    if (in[i] == '%') {
      const int hi = hexValue(in[i + 1]);
      const int lo = hexValue(in[i + 2]);
      // Bad digits are mapped to 0, which the range test refuses along with "%00"; the '%' is then
      // copied by itself and the scan goes on at the next byte.
      const int value = (hi < 0 || lo < 0) ? 0 : hi * 16 + lo;
      if (value >= 1 && value <= 126) {
        out[o++] = static_cast<char>(value);
        i += 3;
        continue;
      }
    } else if (isIdeographicDot(u)) {
      out[o++] = '.';
      // Set here and not reset by later decodings, so the flag covers every text this record has
      // decoded since clear().
      ideographicDot = 1;
      i += 3;
      continue;
    }
    out[o++] = in[i++];
  }
  while (i < n) out[o++] = in[i++];
  // Compacts the buffer in place: the write index never overtakes the read index. It runs after
  // decoding, on the finished bytes.
  if (stripBom) {
    size_t w = 0;
    for (size_t r = 0; r < o;) {
      if (o - r >= 3 && isBom(reinterpret_cast<const unsigned char*>(out + r))) {
        r += 3;
        continue;
      }
      out[w++] = out[r++];
    }
    o = w;
  }
  work.setLength(o);
  output = std::move(work);
  return 0;
}

// ---- Host and domain ------------------------------------------------------------

void TUrl::shortenUrlText(uint64_t count) {
  // During the parser's check the URL text is not copied yet, so the cut is made on the lent
  // length instead of on urlText. A count larger than the text leaves it empty in both cases.
  if (m_deferred) {
    m_deferred->length = count > m_deferred->length ? 0 : m_deferred->length - count;
    return;
  }
  const size_t n = urlText.length();
  if (n == 0) return;
  urlText.setLength(count > n ? 0 : n - count);
}

bool TUrl::urlTextContainsHttp() const {
  // The length passed is the current one, so text that shortenUrlText has cut off after the port
  // no longer counts.
  if (m_deferred) return m_deferred->containsHttp(m_deferred->context, m_deferred->length);
  return contains(urlText, "http");
}

int32_t TUrl::computeHost() {
  // An authority decoded earlier is reused. A second run after text was cut below finds nothing
  // left behind the port, and so does not shorten the URL text twice.
  if (decodedAuthority.empty()) {
    const int32_t r = percentDecode(rawAuthority, decodedAuthority);
    if (r != 0) return r;
  }
  hasWww = startsWithNoCase(decodedAuthority, "www.") ? 1 : 0;
  const char* a = decodedAuthority.c_str();
  size_t length = decodedAuthority.length();
  const size_t hostStart = hasWww ? 4 : 0;
  size_t hostEnd = length;

  // The port's ':'. A bracketed IPv6 literal holds colons of its own: only a
  // ':' right after its ']' starts a port.
  size_t colon = 0;
  bool haveColon = false;
  if (length > hostStart && a[hostStart] == '[') {
    const void* close = std::memchr(a + hostStart, ']', length - hostStart);
    if (close) {
      // For "[::1]:80" the ']' is at 4 and the ':' at 5, so the port is 80 and the host stays
      // "[::1]" with its brackets. Without a ':' at that place there is no port.
      const size_t c = static_cast<size_t>(static_cast<const char*>(close) - a) + 1;
      if (c < length && a[c] == ':') {
        colon = c;
        haveColon = true;
      }
    } else {
      // An opening bracket that is never closed is treated like a name: the last ':' starts the
      // port.
      for (size_t i = length; i-- > 1;) {
        if (a[i] == ':') {
          colon = i;
          haveColon = true;
          break;
        }
      }
    }
  } else {
    // Searched from the end, so the last ':' wins when there are several. Index 0 is not looked
    // at, since a port needs something before it.
    for (size_t i = length; i-- > 1;) {
      if (a[i] == ':') {
        colon = i;
        haveColon = true;
        break;
      }
    }
  }

  if (haveColon) {
    size_t digitsEnd = colon + 1;
    const uint64_t value = readDecimal(a, colon + 1, length, &digitsEnd);
    // A ':' without digits reads as 0 and is accepted, leaving port at 0.
    if (value > 65534) return kUrlBadPort;
    port = static_cast<int32_t>(value);
    const size_t following = length - digitsEnd;
    // A single stray byte after the digits is tolerated and left in place. Longer text is cut:
    // "a.com:80abc" has digitsEnd 8 and following 3, so the authority becomes "a.com:80" and the
    // URL text loses 3 bytes.
    if (following > 1) {
      // The cut takes bytes from the end of the URL text, which is right when the authority is its
      // last component. Lengths are tested as well as strings because the parser may have set the
      // positions without copying the text yet.
      if (pathLength > 0 || queryLength > 0 || fragmentLength > 0 || !path.empty() || !query.empty() ||
          !fragment.empty()) {
        return kUrlBadPort;
      }
      decodedAuthority.setLength(digitsEnd);
      // The pointer is fetched again after the string was changed, before the host is taken from
      // it.
      a = decodedAuthority.c_str();
      length = digitsEnd;
      shortenUrlText(following);
    }
    hostEnd = colon;
  }

  if (hostEnd < hostStart) hostEnd = hostStart;
  size_t end = hostEnd;
  if (end > hostStart && a[end - 1] == '.') --end;
  if (end == hostStart) {
    host.assign("", 0);
  } else {
    host.assign(a + hostStart, end - hostStart);
  }
  return host.getLastError() == -2 ? -2 : 0;
}

int32_t TUrl::computeDomain() {
  if (host.empty()) {
    const int32_t r = computeHost();
    if (r != 0) return r;
  }
  // hostKind is set by checkUrl. Before validation it is kHostName, and an address would be split
  // at its dots like a name.
  if (hostKind == kHostIPv4 || hostKind == kHostIPv6) {
    domain = host;
    return domain.getLastError() == -2 ? -2 : 0;
  }
  // Lowered in a copy, so host keeps the case in which it was written.
  sstring lower(host);
  if (lower.getLastError() == -2) return -2;
  // ASCII lowers the same either way; only other text needs the tables.
  bool ascii = true;
  for (size_t i = 0; i < lower.length() && ascii; ++i) ascii = static_cast<unsigned char>(lower.c_str()[i]) < 0x80;
  if (ascii) {
    char* p = lower.data();
    for (size_t i = 0; i < lower.length(); ++i) p[i] = lowerAscii(p[i]);
  } else {
    const int32_t r = lower.UTF8_tolower(true);
    if (r != 0) return r;
  }
  const char* h = lower.c_str();
  const size_t n = lower.length();
  int dots = 0;
  // Counts dots from the right. In "a.b.example.com" the second dot starts ".example.com"; unless
  // the table lists that as a suffix, the domain is "example.com". For "news.example.co.uk" the
  // second dot starts ".co.uk"; if listed, the scan goes on to the third dot and gives
  // "example.co.uk".
  for (size_t i = n; i-- > 0;) {
    if (h[i] != '.') continue;
    ++dots;
    if (dots == 2) {
      if (!domainsuffix::isSecondLevelSuffix(h + i)) return domain.assign(h + i + 1, n - i - 1);
    } else if (dots == 3) {
      return domain.assign(h + i + 1, n - i - 1);
    }
  }
  // Reached with fewer than two dots, or with a listed suffix and no third dot: the whole host is
  // the domain.
  domain = std::move(lower);
  return 0;
}

bool TUrl::knownSuffix() {
  // The domain of a name is lower-cased already.
  if (domain.empty() && computeDomain() != 0) return false;
  const size_t n = domain.length();
  // Keeps n - 1 at 1 or more in the loop below, whose unsigned index stops before 0. A dot at the
  // very start is therefore not tried as a suffix.
  if (n <= 1) return false;
  const char* d = domain.c_str();
  // Goes from the shortest ending to the longest, passing the suffix with its dot: for
  // "example.co.uk" first ".uk", then ".co.uk".
  for (size_t i = n - 1; i >= 1; --i) {
    if (d[i] == '.' && domainsuffix::isBareDomainSuffix(d + i)) return true;
  }
  return false;
}

// ---- Validation -------------------------------------------------------------------

bool TUrl::checkUrl() {
  // The scheme: "http", "https" or "ftp" at its end.
  if (!scheme.empty()) {
    if (percentDecode(scheme, decodedScheme) != 0) return false;
    static constexpr const char* kAccepted[] = {"http", "https", "ftp"};
    bool accepted = false;
    for (const char* name : kAccepted) {
      const size_t n = std::strlen(name);
      const size_t have = decodedScheme.length();
      // The accepted name is compared with the end of the decoded scheme. "https" cannot pass as
      // "http", because its last four letters are "ttps".
      if (have < n) continue;
      const char* tail = decodedScheme.c_str() + (have - n);
      bool same = true;
      for (size_t i = 0; i < n && same; ++i) same = lowerAscii(tail[i]) == name[i];
      if (!same) continue;
      // With "xxhttp" the start moves by 2, past the junk. The step is added to what setScheme
      // stored, so validating the same components again would move it once more.
      schemeStart += have - n;
      // tail points into decodedScheme, so the match is copied out before that string is replaced.
      // The case stays as written: "HTTP" is kept as "HTTP".
      sstring matched(tail, n);
      decodedScheme = std::move(matched);
      accepted = true;
      break;
    }
    if (!accepted) return false;
  }

  if (rawAuthority.empty()) return false;
  if (percentDecode(rawAuthority, decodedAuthority) != 0) return false;
  if (host.empty() && computeHost() != 0) return false;

  const bool noSchemeNoWww = scheme.empty() && hasWww == 0;
  const char* h = host.c_str();
  const size_t hostLength = host.length();
  hostKind = isIPv4(h, hostLength) ? kHostIPv4 : (isIPv6(h, hostLength) ? kHostIPv6 : kHostName);
  if (hostKind != kHostName) return true;

  if (scheme.length() > 3 && hostLength >= 6 && numericHost(h, hostLength)) return true;
  if (!contains(host, ".")) return false;

  // Taken after computeHost, which may have cut the authority; the view has to describe the
  // shortened text.
  const std::string_view auth(decodedAuthority.c_str() ? decodedAuthority.c_str() : "", decodedAuthority.length());
  const size_t at = auth.find('@');
  if (at != std::string_view::npos && noSchemeNoWww) {
    bareHost = 1;
    if (auth.find_first_of("/:") != std::string_view::npos || auth.find('.') == std::string_view::npos ||
        auth.find('.', at + 1) == std::string_view::npos) {
      bareHost = 0;
    }
    if (bareHost) return false;
  }

  const size_t doubleDot = auth.find("..");
  if (doubleDot != std::string_view::npos) {
    // A double dot is allowed once "http" occurs in the URL text, and then under three conditions:
    // it holds the first dot, no third dot adjoins it, and another dot follows later. "a..b.com"
    // passes, "a.b..com" does not.
    if (!urlTextContainsHttp()) return false;
    if (auth.find('.') != doubleDot) return false;
    if (doubleDot + 2 < auth.size() && auth[doubleDot + 2] == '.') return false;
    if (auth.find('.', doubleDot + 2) == std::string_view::npos) return false;
  }

  if (!noSchemeNoWww) return true;
  return knownSuffix();
}

void TUrl::finishChecks() {
  sstring decoded;
  // The query is stored from its '?', which is outside the Base64 alphabet:
  // decoding starts after it or it would stop at once.
  const size_t mark = query.length() > 0 && query.c_str()[0] == '?' ? 1 : 0;
  if (query.length() >= 6 && decodeBase64(sstring(query.c_str() + mark, query.length() - mark), decoded)) {
    if (!decoded.empty() && allAscii(decoded) && contains(decoded, "@")) atInBase64Query = 1;
  }
  if (path.length() < 6) return;
  const char* p = path.c_str();
  const size_t n = path.length();
  size_t from = 0;
  size_t slash = 0;
  if (path.rfind_char('/', slash) && slash != 0) {
    // The last segment has one byte at most and cannot hold anything. The path has at least 6
    // bytes here, so n - 2 does not wrap.
    if (slash >= n - 2) return;
    from = slash + 1;
  }
  sstring segment(p + from, n - from);
  if (!decodeBase64(segment, decoded) || !allAscii(decoded)) return;
  if (contains(decoded, "@")) atInBase64Path = 1;
  if (decoded.length() >= 11 && std::memcmp(decoded.c_str(), "http:", 5) == 0) httpInBase64Path = 1;
}

bool TUrl::validate() {
  // A refused URL skips the Base64 checks, so the three flags they set keep their earlier values.
  if (!checkUrl()) return false;
  finishChecks();
  return true;
}

// ---- Getters ------------------------------------------------------------------------

sstring TUrl::getRawUrl() const {
  const size_t n = urlText.length();
  // schemeStart is moved past leading junk by checkUrl; before validation the junk is still part
  // of the result. A start at or beyond the end gives an empty string instead of a wrapped length.
  if (schemeStart >= n) return sstring("", 0);
  return sstring(urlText.c_str() + schemeStart, n - schemeStart);
}

sstring TUrl::getAuthorityAndRest() const {
  const size_t n = urlText.length();
  const uint64_t from = authorityStart + (hasWww ? 4 : 0);
  if (from >= n) return sstring("", 0);
  return sstring(urlText.c_str() + from, n - from);
}

sstring TUrl::getDecodedUrl() {
  // The error code is dropped, so a failed decoding shows as an empty string and is tried again by
  // the next call. Decoding may also set ideographicDot, which is why the method is not const.
  if (decodedUrl.empty()) percentDecode(getRawUrl(), decodedUrl);
  return decodedUrl;
}

sstring TUrl::getDecodedPath() {
  if (decodedPath.empty()) percentDecode(path, decodedPath);
  return decodedPath;
}

sstring TUrl::getUrl() {
  // A flag is needed here because an empty normalizedUrl is a valid result for an overlong scheme
  // and authority; testing for emptiness would compute it again each time.
  if (built) return normalizedUrl;
  if (decodedUrl.empty()) percentDecode(getRawUrl(), decodedUrl);
  // This test uses the stored lengths and comes first, so the short form built below is bounded by
  // the same limit plus "://".
  if (schemeLength + authorityLength >= 2049) {
    normalizedUrl.clear();
  } else if (decodedUrl.length() > 2048) {
    sstring shortForm;
    if (!scheme.empty()) {
      shortForm.append(scheme);
      shortForm.append("://", 3);
    }
    shortForm.append(rawAuthority);
    normalizedUrl = std::move(shortForm);
  } else {
    normalizedUrl = decodedUrl;
  }
  built = 1;
  return normalizedUrl;
}

sstring TUrl::getHost() {
  // A failure, such as a refused port, is not reported: the caller receives an empty host, and the
  // next call computes again.
  if (host.empty()) computeHost();
  return host;
}

sstring TUrl::getDomain() {
  if (domain.empty()) computeDomain();
  return domain;
}

// ---- Free helpers -----------------------------------------------------------------------

bool isIPv4(const char* text, size_t length) {
  if (!text || length == 0) return false;
  size_t i = 0;
  if (text[0] == '.') i = 1;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= length || text[i] != '.') return false;
      ++i;
    }
    if (i >= length || !isDigit(text[i])) return false;
    const bool leadingZero = text[i] == '0';
    uint32_t value = 0;
    while (i < length && isDigit(text[i])) {
      value = value * 10 + static_cast<uint32_t>(text[i] - '0');
      // Tested after every digit, so the number cannot overflow however long the run of digits is.
      if (value > 255) return false;
      ++i;
    }
    if (leadingZero && value != 0) return false;
  }
  return i == length;
}

bool isIPv6(const char* text, size_t length) {
  if (!text || length == 0) return false;
  size_t i = 0;
  size_t end = length;
  if (text[0] == '[') {
    if (length < 2 || text[length - 1] != ']') return false;
    i = 1;
    end = length - 1;
  }
  bool doubleColon = false;
  int groups = 0;
  // A leading "::" is taken before the loop, since the loop expects a group first. "::" alone is a
  // complete address.
  if (end - i >= 2 && text[i] == ':' && text[i + 1] == ':') {
    doubleColon = true;
    i += 2;
    if (i == end) return true;
  }
  while (true) {
    const size_t groupStart = i;
    uint32_t value = 0;
    while (i < end && hexValue(text[i]) >= 0) {
      value = value * 16 + static_cast<uint32_t>(hexValue(text[i]));
      // The limit is on the value, not on the digit count, so "00001" is accepted as a group.
      // Checking at each digit also prevents overflow.
      if (value > 0xFFFF) return false;
      ++i;
    }
    // An empty group is an error, which refuses "[]", ":1" and "1:::2".
    if (i == groupStart) return false;
    ++groups;
    if (i == end) break;
    if (text[i] != ':') return false;
    ++i;
    if (i < end && text[i] == ':') {
      // A second "::" would make the number of omitted groups ambiguous.
      if (doubleColon) return false;
      doubleColon = true;
      ++i;
      if (i == end) break;
    }
    // A single ':' at the end, as in "1:", is refused, whereas "1::" has left the loop just above.
    if (i == end) return false;
  }
  return groups >= 8 || doubleColon;
}

int32_t getHostType(const char* text, size_t length, bool allowNumeric) {
  if (isIPv4(text, length)) return kHostIPv4;
  if (isIPv6(text, length)) return kHostIPv6;
  // Follows the numeric rule of checkUrl but needs no scheme, and reports the address as
  // kHostIPv4, where checkUrl leaves the record's hostKind at kHostName.
  if (allowNumeric && text && length >= 6 && numericHost(text, length)) return kHostIPv4;
  return kHostName;
}

uint64_t countUtf8Bom(const char* buffer, size_t length) {
  if (!buffer) return 0;
  uint64_t count = 0;
  const auto* b = reinterpret_cast<const unsigned char*>(buffer);
  for (size_t i = 0; i < length;) {
    // ASCII is stepped over eight bytes at a time.
    if (length - i >= 8) {
      uint64_t word;
      // Copied because b + i need not be aligned for a 64-bit read. The mask tests the top bit of
      // all eight bytes, so byte order does not matter.
      std::memcpy(&word, b + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    // Any byte of 0x80 or above with two more after it is stepped over with
    // them, mark or not: the count the cloud's model was trained on.
    if (length - i >= 3 && b[i] >= 0x80) {
      if (isBom(b + i)) ++count;
      i += 3;
    } else {
      ++i;
    }
  }
  return count;
}

int32_t percentEncode(const sstring& input, sstring& output) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const size_t n = input.length();
  sstring work;
  // Three bytes per input byte is the worst case. The result is built aside and moved at the end,
  // so input and output may be the same string.
  if (work.resize(n * 3 + 1, 0) != 0) return 0;
  char* out = work.data();
  size_t o = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(input.c_str()[i]);
    const UrlCharClass k = kUrlCharClasses[c];
    // Stricter than the URL grammar: marks such as '-' are encoded too, so "a-b" becomes "a%2Db".
    if (k == kUrlClassLetter || k == kUrlClassDigit) {
      out[o++] = static_cast<char>(c);
    } else {
      out[o++] = '%';
      out[o++] = kHex[c >> 4];
      out[o++] = kHex[c & 15];
    }
  }
  work.setLength(o);
  output = std::move(work);
  return 0;
}

}  // namespace urlutils
