#include "engines/urlparser/url_parser.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "common/as_services.h"
#include "common/utf_codecs.h"
#include "engines/htmlparser2/html_elements.h"
#include "engines/urlparser/html_url_info.h"
#include "engines/urlparser/url_listener.h"

namespace urlutils {

namespace {

using ascommon::sstring;

constexpr size_t kNone = static_cast<size_t>(-1);
constexpr uint32_t kMaxDistinctUrls = 200;
constexpr size_t kMaxRescannedRawUrl = 2000;
// "[" + at most 45 characters of an IPv6 address + "]".
constexpr size_t kMaxAddressLiteral = 47;

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool alphanumeric(char c) { return isLetter(static_cast<unsigned char>(c)) || isDigit(static_cast<unsigned char>(c)); }
bool schemeByte(char c) { return alphanumeric(c) || c == '+' || c == '-'; }
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool isBom(const unsigned char* p) { return p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF; }
bool isIdeographicDot(const unsigned char* p) {
  return (p[0] == 0xE3 && p[1] == 0x80 && p[2] == 0x82) || (p[0] == 0xEF && p[1] == 0xBC && p[2] == 0x8E) ||
         (p[0] == 0xEF && p[1] == 0xBD && p[2] == 0xA1);
}

// Unicode categories (16 x major class + position) that count as letters
// or digits inside a host: Lu, Ll, Lt, Lo, Nd, Nl.
bool isLetterLikeCategory(int32_t category) {
  return category == 1 || category == 2 || category == 3 || category == 5 || category == 33 || category == 34;
}

// Bytes that path (bit 0), query (bit 1) and fragment (bit 2) runs pass over
// one by one: classes 1 to 4, '%', '&', '/', ':', '@', '\' and, after the
// path, '?'.
constexpr std::array<uint8_t, 256> makeRunBytes() {
  std::array<uint8_t, 256> bytes{};
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    bool pass = letter || digit;
    for (char m : std::string_view("!$'()*+,;=-._~%&/:@\\")) pass = pass || c == static_cast<unsigned char>(m);
    if (pass) bytes[c] = 7;
  }
  bytes[static_cast<unsigned char>('?')] = 6;
  return bytes;
}
constexpr std::array<uint8_t, 256> kRunBytes = makeRunBytes();

// ASCII bytes that no candidate starts with: idle passes over them in one
// run (letters, digits and '%' may start one; bytes from 0x80 up may be a
// letter, a byte order mark or invalid).
constexpr std::array<bool, 256> makeIdleBytes() {
  std::array<bool, 256> bytes{};
  for (int c = 0; c < 0x80; ++c) {
    const UrlCharClass k = kUrlCharClasses[c];
    bytes[c] = k != kUrlClassLetter && k != kUrlClassDigit && c != '%';
  }
  return bytes;
}
constexpr std::array<bool, 256> kIdleBytes = makeIdleBytes();

// ASCII bytes that end an open scheme or authority where they stand, with
// any flags: none continues a scheme or an authority (letters, digits,
// marks, sub-delimiters, '@', '%') and none is a delimiter either step
// looks for ('.', '/', '?', '#', ':', '[').
constexpr std::array<bool, 256> makeWordEnds() {
  std::array<bool, 256> bytes{};
  for (int c = 0; c < 0x80; ++c) {
    const UrlCharClass k = kUrlCharClasses[c];
    const bool other = k == kUrlClassOther || k == kUrlClassBreak;
    bytes[c] = other && std::string_view("./?#:[@%").find(static_cast<char>(c)) == std::string_view::npos;
  }
  return bytes;
}
constexpr std::array<bool, 256> kWordEnds = makeWordEnds();

void traceInvalidInput() { AS_TRACE(AS_TRACE_INFO, "[HTMLPARSER] Invalid input; couldn't extract urls\n"); }

}  // namespace

// ---- One extraction -----------------------------------------------------------

struct URLParser::Scan {
  enum StopKind : uint8_t { kToQuery, kToFragment, kEnd, kEndOfInput };

  struct Stop {
    size_t position = 0;
    StopKind kind = kEnd;
    uint8_t length = 0;  // bytes of the delimiter
    bool bom = false;    // an EF BB BF sequence lies between the start and the stop
  };

  // The last run found per state (path, query, fragment): the stop reached
  // from `from`, and the last EF BB BF sequence passed on the way. Any start
  // inside [from, stop] that the state machine can reach reaches the same
  // stop: starts follow an ASCII delimiter, so they never fall inside the
  // three-byte units a run steps over.
  struct RunCache {
    bool valid = false;
    size_t from = 0;
    size_t stop = 0;
    StopKind kind = kEnd;
    uint8_t length = 0;
    size_t lastBom = kNone;
  };

  Scan(URLParser& p, const char* text, size_t length, TUrlVector& urls, bool bare)
      : parser(p), t(text), n(length), out(urls), allowBare(bare) {}

  URLParser& parser;
  const char* t;
  size_t n;
  TUrlVector& out;
  bool allowBare;

  size_t pos = 0;
  size_t candStart = 0;
  size_t compStart = 0;
  uint32_t compState = kStateIdle;
  TUrl work;
  bool workStale = true;  // holds an earlier candidate's components
  ascommon::CMap<sstring, bool> distinct;
  RunCache runs[3];
  size_t httpFrom = 0;
  size_t httpNext = 0;
  bool httpValid = false;
  int32_t result = 0;
  bool stopped = false;

  uint32_t& state() { return parser.m_uState; }
  uint32_t& flags() { return parser.m_uFlags; }

  bool bomAt(size_t p) const { return n - p >= 3 && isBom(reinterpret_cast<const unsigned char*>(t + p)); }

  // A delimiter: itself (1 byte) or its escape (3 bytes, any case); 0.
  size_t delimAt(size_t p, char delimiter) const {
    if (p >= n) return 0;
    if (t[p] == delimiter) return 1;
    const char* escape = parser.m_mapEscapes[static_cast<unsigned char>(delimiter)];
    if (!escape || n - p < 3 || t[p] != '%') return 0;
    return (lowerAscii(t[p + 1]) == escape[1] && lowerAscii(t[p + 2]) == escape[2]) ? 3 : 0;
  }

  size_t dotAt(size_t p) const {
    const size_t d = delimAt(p, '.');
    if (d) return d;
    if (n - p >= 3 && !isLetter(static_cast<unsigned char>(t[p])) && !isDigit(static_cast<unsigned char>(t[p])) &&
        isIdeographicDot(reinterpret_cast<const unsigned char*>(t + p))) {
      return 3;
    }
    return 0;
  }

  // "//" (each also escaped) or two backslashes at p; their length or 0.
  size_t slashesAt(size_t p, bool backslashes) const {
    const size_t a = delimAt(p, '/');
    if (a) {
      const size_t b = delimAt(p + a, '/');
      if (b) return a + b;
    }
    if (backslashes && n - p >= 2 && t[p] == '\\' && t[p + 1] == '\\') return 2;
    return 0;
  }

  // The value of "%" and two hexadecimal digits at p, or -1.
  int escapedValueAt(size_t p) const {
    if (n - p < 3 || t[p] != '%') return -1;
    const int hi = hexValue(t[p + 1]);
    const int lo = hexValue(t[p + 2]);
    return (hi < 0 || lo < 0) ? -1 : hi * 16 + lo;
  }

  bool letterLike(uint32_t codePoint) const {
    ascommon::CStringConversion* conversion = parser.m_pStringConversion;
    return conversion && isLetterLikeCategory(conversion->getUnicodeCategory(codePoint));
  }

  // Whether the character at p belongs in an authority, and its length.
  // A failing character is passed over whole, so the scan never resumes
  // inside a multi-byte sequence.
  bool authorityCharAt(size_t p, size_t* length) const {
    const auto c = static_cast<unsigned char>(t[p]);
    const UrlCharClass k = charClass(c);
    *length = 1;
    if (k == kUrlClassLetter || k == kUrlClassDigit || k == kUrlClassMark || c == '@' || c == '%') return true;
    if (k == kUrlClassSubDelim && (parser.m_uFlags & kFlagSchemeSlashes)) return true;
    if (c < 0x80) return false;
    uint8_t l = 0;
    const uint32_t codePoint = ascommon::utf8DecodeCodePoint(t + p, n - p, &l);
    if (l == 0) {
      traceInvalidInput();
      return false;
    }
    *length = l;
    return letterLike(codePoint);
  }

  // A bracketed IPv6 literal right after "://": its length, or 0.
  size_t addressLiteralAt(size_t p) const {
    bool colon = false;
    for (size_t i = p + 1; i < n && i - p < kMaxAddressLiteral; ++i) {
      const char c = t[i];
      if (c == ']') return colon ? i - p + 1 : 0;
      if (c == ':')
        colon = true;
      else if (hexValue(c) < 0 && c != '.')
        return 0;
    }
    return 0;
  }

  // ---- "http" inside a candidate's URL text ----

  static bool containsHttp(void* context, uint64_t length) {
    auto* scan = static_cast<Scan*>(context);
    const size_t at = scan->nextHttpAt(scan->candStart);
    return at != kNone && at + 4 <= scan->candStart + length;
  }

  // The first "http" at or after from. Candidates start further on each
  // time, so every byte is searched once.
  size_t nextHttpAt(size_t from) {
    if (httpValid && httpFrom <= from && (httpNext == kNone || httpNext >= from)) return httpNext;
    const size_t found = std::string_view(t, n).find("http", from);
    httpFrom = from;
    httpNext = found == std::string_view::npos ? kNone : found;
    httpValid = true;
    return httpNext;
  }

  // ---- Path, query and fragment runs ----

  Stop findStop(uint32_t runState, size_t q) {
    RunCache& cache = runs[runState - kStatePath];
    if (!(cache.valid && cache.from <= q && q <= cache.stop)) {
      cache.valid = true;
      cache.from = q;
      cache.lastBom = kNone;
      walk(runState, q, cache);
    }
    Stop stop;
    stop.position = cache.stop;
    stop.kind = cache.kind;
    stop.length = cache.length;
    stop.bom = cache.lastBom != kNone && cache.lastBom >= q;
    return stop;
  }

  void walk(uint32_t runState, size_t x, RunCache& cache) {
    const uint8_t passBit = static_cast<uint8_t>(1u << (runState - kStatePath));
    while (x < n) {
      const auto* u = reinterpret_cast<const unsigned char*>(t + x);
      if (n - x >= 3 && isBom(u)) {
        cache.lastBom = x;
        x += 3;
        continue;
      }
      const char c = t[x];
      if (runState != kStateFragment) {
        if (c == '#') return setStop(cache, x, kToFragment, 1);
        if (runState == kStatePath && c == '?') return setStop(cache, x, kToQuery, 1);
        if (c == '%' && n - x >= 3) {
          const char a = lowerAscii(t[x + 1]);
          const char b = lowerAscii(t[x + 2]);
          if (a == '2' && b == '3') return setStop(cache, x, kToFragment, 3);
          if (runState == kStatePath && a == '3' && b == 'f') return setStop(cache, x, kToQuery, 3);
        }
      }
      if (kRunBytes[u[0]] & passBit) {
        ++x;
        continue;
      }
      if (n - x >= 3 && isIdeographicDot(u)) {
        x += 3;
        continue;
      }
      return setStop(cache, x, kEnd, 0);
    }
    setStop(cache, n, kEndOfInput, 0);
  }

  static void setStop(RunCache& cache, size_t position, StopKind kind, uint8_t length) {
    cache.stop = position;
    cache.kind = kind;
    cache.length = length;
  }

  // ---- Components and candidates ----

  // What setAuthority would find for hostIsHex on text[from, to).
  bool hexAuthority(size_t from, size_t to) const {
    if (to - from <= 5) return false;
    for (size_t i = from; i < to; ++i) {
      const char c = t[i];
      if (!(hexValue(c) >= 0 || c == 'X' || (c == 'x' && i == from + 1))) return false;
    }
    return true;
  }

  // The work record is cleared when a candidate stores its first
  // component: most candidates are words that end without one.
  void startCandidate(size_t p, uint32_t next) {
    candStart = p;
    compStart = p;
    compState = next;
    flags() = 0;
    workStale = true;
    state() = next;
  }

  void closeComponent(uint32_t kind, size_t from, size_t to) {
    if (workStale) {
      work.clear();
      workStale = false;
    }
    const uint64_t relative = from - candStart;
    const uint64_t length = to - from;
    const char* candidate = t + candStart;
    int32_t r = 0;
    switch (kind) {
      case kStateScheme:
        r = work.setScheme(candidate, relative, length);
        break;
      case kStateAuthority:
        r = work.setAuthority(candidate, relative, length);
        break;
      case kStatePath:  // copied only when the candidate is kept
        work.pathStart = relative;
        work.pathLength = length;
        break;
      case kStateQuery:
        work.queryStart = relative;
        work.queryLength = length;
        break;
      case kStateFragment:
        work.fragmentStart = relative;
        work.fragmentLength = length;
        break;
      default:
        break;
    }
    if (r != 0) result = -2;
  }

  // The candidate ends before endPos; `consumed` bytes at endPos belong to
  // the ending step. With openComponent the component still open is stored.
  void endCandidate(size_t endPos, size_t consumed, bool openComponent = true) {
    size_t end = endPos;
    state() = kStateIdle;
    const uint32_t openKind = compState == kStateScheme ? kStateAuthority : compState;
    if (openComponent && end > compStart && t[end - 1] == '.') --end;
    if (!(flags() & kFlagDot)) {
      // Without a dot only a hexadecimal authority keeps the candidate.
      const bool hex = (openComponent && openKind == kStateAuthority) ? hexAuthority(compStart, end)
                                                                      : (!workStale && work.hostIsHex);
      if (!hex) {
        pos = endPos + consumed;
        return;
      }
    }
    if (openComponent) closeComponent(openKind, compStart, end);
    if (workStale) {
      work.clear();
      workStale = false;
    }

    const uint64_t candidateLength = end - candStart;
    const uint64_t rawLength = candidateLength - std::min<uint64_t>(work.schemeStart, candidateLength);
    uint64_t resume = rawLength;
    if (rawLength <= kMaxRescannedRawUrl) {
      if (work.pathLength > 0)
        resume = work.pathStart;
      else if (work.authorityLength > 0)
        resume = work.authorityStart + work.authorityLength;
    }
    if (resume == 0) resume = 1;

    work.urlStart = candStart;
    work.stripBom = (flags() & kFlagBom) ? 1 : 0;
    TUrl::DeferredText deferred;
    deferred.length = candidateLength;
    deferred.containsHttp = &Scan::containsHttp;
    deferred.context = this;
    work.m_deferred = &deferred;
    const bool valid = work.checkUrl();
    work.m_deferred = nullptr;

    pos = candStart + resume;
    if (valid || (allowBare && work.bareHost)) keep(valid, deferred.length);
  }

  void keep(bool valid, uint64_t urlTextLength) {
    const char* candidate = t + candStart;
    int32_t r = 0;
    if (work.pathLength) r |= work.setPath(candidate, work.pathStart, work.pathLength);
    if (work.queryLength) r |= work.setQuery(candidate, work.queryStart, work.queryLength);
    if (work.fragmentLength) r |= work.setFragment(candidate, work.fragmentStart, work.fragmentLength);
    r |= work.setUrlText(t, candStart, urlTextLength);
    if (r != 0) {
      result = -2;
      return;
    }
    if (valid) work.finishChecks();
    out.push_back(std::move(work));
    workStale = true;
    const sstring key = out.back().getRawUrl();
    if (distinct.add(key, true) == -2) result = -2;
    if (distinct.getCount() > kMaxDistinctUrls) stopped = true;
  }

  // ---- The state machine ----

  void stepIdle() {
    if (bomAt(pos)) {
      flags() |= kFlagBom;
      pos += 3;
      return;
    }
    const auto c = static_cast<unsigned char>(t[pos]);
    if (isLetter(c)) {
      startCandidate(pos, kStateScheme);
      ++pos;
      return;
    }
    if (isDigit(c)) {
      startCandidate(pos, kStateAuthority);
      ++pos;
      return;
    }
    if (c == '%') {
      const int v = escapedValueAt(pos);
      if (isLetter(v) || isDigit(v)) {
        startCandidate(pos, isLetter(v) ? kStateScheme : kStateAuthority);
        pos += 3;
        return;
      }
    }
    if (c < 0x80) {
      do ++pos;
      while (pos < n && kIdleBytes[static_cast<unsigned char>(t[pos])]);
      return;
    }
    uint8_t l = 0;
    const uint32_t codePoint = ascommon::utf8DecodeCodePoint(t + pos, n - pos, &l);
    if (l == 0) {
      traceInvalidInput();
      result = -50;
      stopped = true;
      return;
    }
    if (letterLike(codePoint)) startCandidate(pos, kStateAuthority);
    pos += l;
  }

  void stepScheme() {
    // Letters, digits, '+' and '-' only continue a scheme (none of them is a
    // dot, a delimiter or an escape): a run of them is passed in one go.
    if (schemeByte(t[pos])) {
      do ++pos;
      while (pos < n && schemeByte(t[pos]));
      return;
    }
    // Most words end here: what the authority step would do next.
    if (kWordEnds[static_cast<unsigned char>(t[pos])]) {
      state() = kStateAuthority;
      compState = kStateAuthority;
      endCandidate(pos, 1);
      return;
    }
    if (const size_t d = dotAt(pos)) {
      flags() |= kFlagDot;
      pos += d;
      return;
    }
    if (const size_t colon = delimAt(pos, ':')) {
      const size_t after = pos + colon;
      if (n - after >= 6) {
        if (const size_t slashes = slashesAt(after, true)) {
          closeComponent(kStateScheme, compStart, pos);
          flags() |= kFlagSchemeSlashes;
          state() = kStateAuthority;
          compState = kStateAuthority;
          compStart = after + slashes;
          pos = compStart;
          return;
        }
      }
      if (after < n && !isDigit(static_cast<unsigned char>(t[after]))) {
        compState = kStateAuthority;
        endCandidate(pos, colon);
        return;
      }
    }
    const auto c = static_cast<unsigned char>(t[pos]);
    if (isLetter(c) || isDigit(c) || c == '+' || c == '-') {
      ++pos;
      return;
    }
    const int v = escapedValueAt(pos);
    if (isLetter(v) || isDigit(v) || v == '+' || v == '-') {
      pos += 3;
      return;
    }
    // Not a scheme after all: the text so far is the authority, and this
    // byte is handled there.
    state() = kStateAuthority;
    compState = kStateAuthority;
  }

  void stepAuthority() {
    // Letters and digits only continue an authority: passed in one go.
    if (alphanumeric(t[pos])) {
      do ++pos;
      while (pos < n && alphanumeric(t[pos]));
      return;
    }
    if (kWordEnds[static_cast<unsigned char>(t[pos])]) {
      endCandidate(pos, 1);
      return;
    }
    if (const size_t d = dotAt(pos)) {
      flags() |= kFlagDot;
      pos += d;
      return;
    }
    static constexpr struct {
      char delimiter;
      uint32_t next;
    } kEnds[] = {{'/', kStatePath}, {'?', kStateQuery}, {'#', kStateFragment}};
    for (const auto& e : kEnds) {
      const size_t d = delimAt(pos, e.delimiter);
      if (!d) continue;
      closeComponent(kStateAuthority, compStart, pos);
      if ((flags() & (kFlagDot | kFlagSchemeSlashes)) == 0) {
        endCandidate(pos, d, false);
        return;
      }
      compStart = pos;
      compState = e.next;
      state() = e.next;
      pos += d;
      return;
    }
    if (const size_t colon = delimAt(pos, ':')) {
      const size_t after = pos + colon;
      if (n - after >= 6) {
        if (const size_t slashes = slashesAt(after, false)) {
          // What looked like a host was a scheme ("1http://").
          closeComponent(kStateScheme, compStart, pos);
          compStart = after + slashes;
          compState = kStateAuthority;
          pos = compStart;
          return;
        }
      }
      if (after < n && !isDigit(static_cast<unsigned char>(t[after]))) {
        endCandidate(pos, colon);
        return;
      }
      pos += colon;  // a port
      return;
    }
    if (t[pos] == '[' && pos == compStart && (flags() & kFlagSchemeSlashes)) {
      if (const size_t literal = addressLiteralAt(pos)) {
        // An address literal is a host as much as a dotted name is.
        flags() |= kFlagDot;
        pos += literal;
        return;
      }
    }
    size_t length = 1;
    if (!authorityCharAt(pos, &length)) {
      endCandidate(pos, length);
      return;
    }
    pos += length;
  }

  void stepRun() {
    const uint32_t runState = state();
    const Stop stop = findStop(runState, pos);
    if (stop.bom) flags() |= kFlagBom;
    switch (stop.kind) {
      case kToQuery:
      case kToFragment: {
        const uint32_t next = stop.kind == kToQuery ? kStateQuery : kStateFragment;
        closeComponent(runState, compStart, stop.position);
        compStart = stop.position;
        compState = next;
        state() = next;
        pos = stop.position + stop.length;
        return;
      }
      case kEnd:
        endCandidate(stop.position, 0);
        return;
      case kEndOfInput:
        flags() |= kFlagEnd;
        endCandidate(n, 0);
        return;
    }
  }

  void run() {
    while (!stopped) {
      const uint32_t s = state();
      if (s == kStateIdle) {
        if (pos >= n) break;
        stepIdle();
        continue;
      }
      if (s == kStateScheme || s == kStateAuthority) {
        if (pos >= n) {
          flags() |= kFlagEnd;
          endCandidate(n, 0);
          continue;
        }
        if (bomAt(pos)) {
          flags() |= kFlagBom;
          pos += 3;
          continue;
        }
        if (s == kStateScheme)
          stepScheme();
        else
          stepAuthority();
        continue;
      }
      stepRun();
    }
  }
};

// ---- URLParser ------------------------------------------------------------------

URLParser::URLParser() { fillEscapes(); }
URLParser::~URLParser() = default;

void URLParser::fillEscapes() {
  static constexpr struct {
    char byte;
    const char* escape;
  } kEscapes[] = {{'!', "%21"}, {'#', "%23"}, {'$', "%24"}, {'&', "%26"}, {'\'', "%27"}, {'(', "%28"}, {')', "%29"},
                  {'*', "%2a"}, {'+', "%2b"}, {'/', "%2f"}, {':', "%3a"}, {';', "%3b"},  {'=', "%3d"}, {'?', "%3f"},
                  {'@', "%40"}, {'[', "%5b"}, {']', "%5d"}, {'.', "%2e"}, {'-', "%2d"}};
  m_mapEscapes.fill(nullptr);
  for (const auto& e : kEscapes) m_mapEscapes[static_cast<unsigned char>(e.byte)] = e.escape;
}

int32_t URLParser::init(ascommon::CStringConversion* conversion) {
  m_pStringConversion = conversion;
  fillEscapes();
  return 0;
}

int32_t URLParser::extractUrls(const char* text, size_t& length, TUrlVector& out, bool allowBare) {
  m_uState = kStateIdle;
  m_uFlags = 0;
  if (!text || length == 0) {
    length = 0;
    return 0;
  }
  const size_t firstNew = out.size();
  int32_t result = 0;
  size_t stoppedAt = length;
  try {
    Scan scan(*this, text, length, out, allowBare);
    scan.run();
    result = scan.result;
    stoppedAt = std::min(scan.pos, length);
  } catch (...) {
    result = -2;
  }
  m_uState = kStateIdle;
  length = stoppedAt;

  // A URL that begins inside the text of the last URL not so marked is
  // embedded in it.
  bool haveLimit = false;
  uint64_t limit = 0;
  for (size_t i = firstNew; i < out.size(); ++i) {
    TUrl& url = out[i];
    const uint64_t start = url.urlStart + url.schemeStart;
    if (haveLimit && start < limit) {
      url.embedded = 1;
    } else {
      limit = url.urlStart + url.urlText.length();
      haveLimit = true;
    }
  }
  return result;
}

int32_t URLParser::parseText(ASUrlListener* listener, const char* text, size_t length, KnownUrlCounts* known) {
  if (!listener || !listener->getUrlInfo()) return -1;
  auto* info = new (std::nothrow) HTMLTextUrlInfo();
  if (!info) {
    AS_TRACE(AS_TRACE_ERROR, " [URLParser] Error while trying to allocate memory for HTMLTextUrlInfo\n");
    return -2;
  }
  auto* buffer = static_cast<char*>(ascommon::hostAllocNoThrow(length + 1));
  if (!buffer) {
    delete info;
    return -2;
  }
  int32_t result = 0;
  try {
    EntityRangeVector ranges;
    size_t prepared = 0;
    result = prepareText(text, text ? length : 0, buffer, length + 1, &prepared, &ranges, false);
    if (result == 0) result = extractUrls(buffer, prepared, info->m_vecUrls, false);
    if (known) {
      // An occurrence the visible text already listed uses up one count.
      TUrlVector& urls = info->m_vecUrls;
      size_t kept = 0;
      for (size_t i = 0; i < urls.size(); ++i) {
        int32_t* count = known->lookup(urls[i].getRawUrl());
        if (count && *count >= 1) {
          --*count;
          continue;
        }
        if (kept != i) urls[kept] = std::move(urls[i]);
        ++kept;
      }
      urls.erase(urls.begin() + static_cast<std::ptrdiff_t>(kept), urls.end());
    }
    markEntitiesInHost(info->m_vecUrls, ranges);
  } catch (...) {
    result = -2;
  }
  ascommon::hostFree(buffer);
  if (listener->getUrlInfo()->addUrlInfo(info) != 0) return -2;
  return result;
}

// ---- Text preparation -------------------------------------------------------------

int32_t prepareText(const char* input, size_t inputLength, char* output, size_t capacity, size_t* outLength,
                    EntityRangeVector* ranges, bool escapeSpaces) {
  size_t o = 0;
  int32_t result = 0;
  if (outLength) *outLength = 0;
  if (!output || capacity == 0) return 0;
  const size_t room = capacity - 1;  // the terminator's byte
  for (size_t i = 0; input && i < inputLength && o < room; ++i) {
    const char c = input[i];
    if (c == '\0') continue;
    if (c == '\t' || c == '\n' || c == '\r' || (c == ' ' && !escapeSpaces)) {
      if (o > 0 && output[o - 1] != ' ') output[o++] = ' ';
      continue;
    }
    if (c == ' ') {
      if (room - o < 3) break;
      output[o++] = '%';
      output[o++] = '2';
      output[o++] = '0';
      continue;
    }
    if (c == '&') {
      // A reference never decodes to more bytes than it is written with;
      // decode into a scratch area and copy what fits.
      char scratch[16];
      size_t written = 0;
      size_t at = i;
      htmlelements::decodeEntities(input, inputLength, scratch, written, at, false);
      if (at == i) {  // nothing decoded
        output[o++] = '&';
        continue;
      }
      const size_t fit = std::min(written, room - o);
      if (ranges && o <= static_cast<size_t>(INT32_MAX) && fit <= static_cast<size_t>(INT32_MAX)) {
        try {
          ranges->push_back(EntityRange{static_cast<int32_t>(o), static_cast<int32_t>(fit)});
        } catch (...) {
          result = -2;
        }
      }
      std::memcpy(output + o, scratch, fit);
      o += fit;
      i = at;  // the reference's last character; the loop steps past it
      continue;
    }
    output[o++] = c;
  }
  output[o] = '\0';
  if (outLength) *outLength = o;
  return result;
}

void markEntitiesInHost(TUrlVector& urls, const EntityRangeVector& ranges) {
  if (ranges.empty()) return;
  for (TUrl& url : urls) {
    const int64_t spanStart = static_cast<int64_t>(url.urlStart + url.authorityStart);
    const int64_t spanEnd = spanStart + static_cast<int64_t>(url.authorityLength);
    // Ranges are disjoint and in order: the first one that starts inside the
    // span is the only one that can end inside it.
    auto it = std::lower_bound(ranges.begin(), ranges.end(), spanStart,
                               [](const EntityRange& r, int64_t start) { return r.start < start; });
    if (it != ranges.end() && it->start + static_cast<int64_t>(it->length) <= spanEnd) url.entityInHost = 1;
  }
}

}  // namespace urlutils
