#include "engines/htmlparser/url_extract.h"

#include <strings.h>

#include <cstring>

#include "common/as_services.h"
#include "common/string_conversion.h"
#include "common/utf_codecs.h"
#include "engines/urlparser/domain_suffix.h"
#include "engines/urlparser/url_parser.h"

namespace nsEmlBreakerUtils {

namespace {

constexpr size_t kMaxLabel = 63;
constexpr size_t kMaxTopLevelLabel = 10;

const char kCandidateEnd[] = " \n\r\t{}+~#$%^&*><;:)([],!?|'\"";
const char kPathEnd[] = " \n\r\t{}^><\"";
const char kTrailing[] = " \n\r\t.;:)([],!?|'\"_";

inline bool inSet(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool isLetterCategory(int32_t category) { return category == 1 || category == 2 || category == 3 || category == 5; }

// Decodes the character at pos and tells in isStart whether its Unicode
// category passes `starts`, that is whether a candidate may begin there.
// Answers its length in bytes, or 0 (traced) when the text is not valid UTF-8
// at pos.
uint8_t readCharacter(const char* text, size_t length, size_t pos, ascommon::CStringConversion* conversion,
                      bool (*starts)(int32_t), bool& isStart) {
  uint8_t charLength = 0;
  const uint32_t codePoint = ascommon::utf8DecodeCodePoint(text + pos, length - pos, &charLength);
  if (charLength == 0) {
    AS_TRACE(AS_TRACE_INFO, "[HTMLPARSER] Invalid input; couldn't extract urls\n");
    return 0;
  }
  isStart = starts(conversion->getUnicodeCategory(codePoint));
  return charLength;
}

bool endsWithNoCase(const char* text, size_t length, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return length >= n && strncasecmp(text + length - n, suffix, n) == 0;
}

// Whether the last label of [p, p + n) is a top-level domain (ASCII case
// ignored).
bool endsInTopLevelDomain(const char* p, size_t n) {
  size_t dot = n;
  while (dot > 0 && p[dot - 1] != '.') --dot;
  if (dot == 0) return false;
  const size_t label = n - dot;
  if (label == 0 || label > kMaxTopLevelLabel) return false;
  char suffix[kMaxTopLevelLabel + 2];
  suffix[0] = '.';
  for (size_t i = 0; i < label; ++i) suffix[i + 1] = asciiLower(p[dot + i]);
  suffix[label + 1] = '\0';
  return domainsuffix::isTopLevelDomain(suffix);
}

}  // namespace

int32_t extractUrlsPlain(const char* text, size_t length, ExtractedUrlList& list,
                         ascommon::CStringConversion* conversion) {
  if (!text || length == 0 || !conversion) return 0;
  size_t pos = 0;
  while (pos < length) {
    bool isStart = false;
    const uint8_t charLength = readCharacter(text, length, pos, conversion, isLetterCategory, isStart);
    if (charLength == 0) return -50;
    if (!isStart) {
      pos += charLength;
      continue;
    }

    // The host-like candidate.
    size_t start = pos;
    size_t q = pos;
    size_t label = 0;
    bool scheme = false;
    bool dot = false;
    bool longLabel = false;
    bool slash = false;
    while (q < length) {
      const char c = text[q];
      if (c == '/') {
        slash = true;
        break;
      }
      if (c == '@' || c == '\0') break;
      if (c == ':') {
        // "http://" or "https://": the candidate restarts at the scheme.
        const size_t sofar = q - start;
        if (!scheme && q + 2 < length && text[q + 1] == '/' && text[q + 2] == '/' &&
            (endsWithNoCase(text + start, sofar, "https") || endsWithNoCase(text + start, sofar, "http"))) {
          start = q - (endsWithNoCase(text + start, sofar, "https") ? 5 : 4);
          scheme = true;
          q += 3;
          label = 0;
          continue;
        }
        // A port after a scheme or a host with a dot: digits up to '/'.
        if (scheme || dot) {
          size_t d = q + 1;
          while (d < length && text[d] >= '0' && text[d] <= '9') ++d;
          if (d > q + 1 && d < length && text[d] == '/') {
            q = d;
            slash = true;
          }
        }
        break;
      }
      if (inSet(c, kCandidateEnd)) break;
      if (c == '.') {
        if (longLabel) break;
        dot = true;
        label = 0;
      } else if (++label > kMaxLabel) {
        longLabel = true;
      }
      ++q;
    }

    const size_t resume = q > pos ? q : pos + charLength;
    size_t hostEnd = q;
    // A full stop after a bare host ends the sentence, not the name.
    if (!slash)
      while (hostEnd > start && text[hostEnd - 1] == '.') --hostEnd;
    const size_t hostLength = hostEnd - start;
    bool keep = hostLength > 0 && hostLength <= kMaxUrlCandidate;
    if (keep && !scheme)
      keep = (hostLength >= 4 && strncasecmp(text + start, "www.", 4) == 0) ||
             endsInTopLevelDomain(text + start, hostLength);
    if (!keep) {
      pos = resume;
      continue;
    }

    size_t end = hostEnd;
    if (slash) {
      while (end < length && text[end] != '\0' && !inSet(text[end], kPathEnd)) ++end;
      while (end > hostEnd && inSet(text[end - 1], kTrailing)) --end;
      if (end - start > kMaxUrlCandidate) end = hostEnd;
    }
    ExtractedUrl entry;
    entry.start = start;
    entry.length = end - start;
    if (entry.url.assign(text + start, end - start) != 0) return -10;
    if (list.add(entry) != 0) return -10;
    const int32_t rc = unescapeUrlEntry(list[list.getSize() - 1], nullptr);
    if (rc != 0) return rc;
    pos = end > resume ? end : resume;
  }
  return 0;
}

// ---- UrlCandidate ------------------------------------------------------------

namespace {

const char kSeparators[] = ":/?#[]@";
const char kUnicodeCandidateEnd[] = " \r\n\t\"{}^<>;!'*";

struct Escape {
  const char* code;
  char byte;
};
const Escape kEscapes[] = {{"3A", ':'}, {"2F", '/'}, {"3F", '?'}, {"23", '#'},
                           {"5B", '['}, {"5D", ']'}, {"40", '@'}};

bool isCandidateCategory(int32_t category) { return isLetterCategory(category) || category == 33; }

bool isHostCharacter(ascommon::CStringConversion* conversion, uint32_t codePoint) {
  if (codePoint == '.' || codePoint == '-' || codePoint == '_') return true;
  return isCandidateCategory(conversion->getUnicodeCategory(codePoint));
}

}  // namespace

UrlCandidate::~UrlCandidate() { ascommon::hostFree(m_buffer); }

int32_t UrlCandidate::init(const char* text, size_t length) {
  ascommon::hostFree(m_buffer);
  m_buffer = static_cast<char*>(ascommon::hostAllocNoThrow(length + 1));
  if (!m_buffer) return -2;
  // Escapes of the separators are decoded in place.
  size_t w = 0;
  for (size_t i = 0; i < length;) {
    if (text[i] == '%' && i + 2 < length) {
      bool decoded = false;
      for (const Escape& e : kEscapes) {
        if (asciiLower(text[i + 1]) == asciiLower(e.code[0]) && asciiLower(text[i + 2]) == asciiLower(e.code[1])) {
          m_buffer[w++] = e.byte;
          i += 3;
          m_decodedEscapes += 2;
          decoded = true;
          break;
        }
      }
      if (decoded) continue;
    }
    m_buffer[w++] = text[i++];
  }
  m_buffer[w] = '\0';
  m_bufferLength = w;

  m_parts.removeAll();
  m_separators.removeAll();
  size_t i = 0;
  do {
    const size_t partStart = i;
    while (i < w && !inSet(m_buffer[i], kSeparators)) ++i;
    const size_t sepStart = i;
    while (i < w && inSet(m_buffer[i], kSeparators)) ++i;
    ascommon::sstring part(""), separator("");
    part.assign(m_buffer + partStart, sepStart - partStart);
    separator.assign(m_buffer + sepStart, i - sepStart);
    if (part.isNull()) part = "";
    if (separator.isNull()) separator = "";
    if (part.getLastError() || separator.getLastError() || m_parts.add(part) || m_separators.add(separator))
      return -2;
  } while (i < w);
  m_result = -1;
  return 0;
}

int32_t UrlCandidate::refuse() {
  m_result = 0;
  return m_result;
}

int32_t UrlCandidate::check() {
  if (m_result >= 0) return m_result;
  m_strUrl = "";
  const uint64_t n = m_parts.getSize();
  if (n == 0) return refuse();
  m_consumed = m_parts[0].length();
  size_t offset = 0;  // of part i in the buffer
  uint64_t host = 0;
  bool ipv6 = false;
  const ascommon::sstring& first = m_separators[0];
  if (first.length() >= 3 && std::strncmp(first.c_str(), "://", 3) == 0) {
    const ascommon::sstring& scheme = m_parts[0];
    const size_t len = scheme.length();
    if (endsWithNoCase(scheme.c_str(), len, "https")) m_skipped = len - 5;
    else if (endsWithNoCase(scheme.c_str(), len, "http")) m_skipped = len - 4;
    else return refuse();
    m_bScheme = 1;
    m_schemePart = 0;
    host = 1;
    offset = len + first.length();
    ipv6 = first.length() == 4 && first[3] == '[';
    if (first.length() > 4) return refuse();
    if (host >= n) return refuse();
  }

  // The host: parts up to one followed by '/', '?', '#' or ':' (or the end).
  uint64_t last = host;
  size_t cut = static_cast<size_t>(-1);  // where a foreign character cuts the host
  if (ipv6) {
    // The literal's colons split it into parts: it is read from the buffer.
    const char* literal = m_buffer + offset;
    const char* close = static_cast<const char*>(std::memchr(literal, ']', m_bufferLength - offset));
    if (!close || !urlutils::isIPv6(literal, static_cast<size_t>(close - literal))) return refuse();
    m_consumed = static_cast<size_t>(close - m_buffer) + 1;
  } else {
    for (uint64_t i = host; i < n; ++i) {
      const ascommon::sstring& part = m_parts[i];
      if (i > 0 && std::strchr(m_separators[i - 1].c_str(), '@')) return refuse();
      size_t position = 0;
      if (part.find("..", position)) return refuse();
      if (m_pConversion) {
        for (size_t k = 0; k < part.length();) {
          uint8_t l = 0;
          const uint32_t cp = ascommon::utf8DecodeCodePoint(part.c_str() + k, part.length() - k, &l);
          if (l == 0 || !isHostCharacter(m_pConversion, cp)) {
            cut = k;
            break;
          }
          k += l;
        }
      }
      last = i;
      m_consumed = offset + (cut != static_cast<size_t>(-1) ? cut : part.length());
      if (cut != static_cast<size_t>(-1)) break;
      const ascommon::sstring& sep = m_separators[i];
      if (sep.empty() || std::strchr("/?#:", sep[0])) break;
      offset += part.length() + sep.length();
    }
  }

  if (!ipv6) {
    ascommon::sstring name;
    name.assign(m_parts[last].c_str(), cut != static_cast<size_t>(-1) ? cut : m_parts[last].length());
    if (name.isNull() || name.getLastError()) return refuse();
    name.UTF8_tolower(false);
    size_t length = name.length();
    while (length > 0 && name[length - 1] == '.') --length;
    name.setLength(length);
    bool accepted = false;
    const char* text = name.c_str();
    if (m_bScheme || (length >= 4 && std::strncmp(text, "www.", 4) == 0)) {
      for (size_t d = 1; d + 1 < length && !accepted; ++d) accepted = text[d] == '.';
    } else {
      for (size_t d = 0; d < length && !accepted; ++d)
        if (text[d] == '.') accepted = domainsuffix::isBareDomainSuffix(text + d) || domainsuffix::isIdnSuffix(text + d);
    }
    if (!accepted && m_bScheme && urlutils::isIPv4(text, length)) accepted = true;
    if (!accepted) return refuse();
  }

  // The URL from the scheme (or the host) on.
  ascommon::sstring url("");
  for (uint64_t i = m_bScheme ? m_schemePart : host; i < n; ++i) {
    const ascommon::sstring& part = m_parts[i];
    if (i == m_schemePart && m_bScheme) {
      url.append(part.c_str() + m_skipped, part.length() - m_skipped);
    } else if (i == last && cut != static_cast<size_t>(-1)) {
      url.append(part.c_str(), cut);
      break;
    } else {
      url.append(part);
    }
    url.append(m_separators[i]);
  }
  if (url.getLastError() != 0) return refuse();
  m_strUrl = url;
  m_hostPart = last;
  m_consumed = m_bufferLength;
  m_result = 1;
  return m_result;
}

// ---- extractUrlsUnicode --------------------------------------------------------

int32_t extractUrlsUnicode(const char* text, size_t length, ExtractedUrlList& list,
                           ascommon::CStringConversion* conversion) {
  if (!text || length == 0 || !conversion) return 0;
  size_t pos = 0;
  while (pos < length) {
    bool isStart = false;
    const uint8_t charLength = readCharacter(text, length, pos, conversion, isCandidateCategory, isStart);
    if (charLength == 0) return -50;
    if (!isStart) {
      pos += charLength;
      continue;
    }
    // The run, with round and square brackets kept balanced.
    size_t opens[kMaxUrlCandidate + 1];
    char kinds[kMaxUrlCandidate + 1];
    size_t depth = 0;
    size_t q = pos;
    bool tooLong = false;
    for (; q < length; ++q) {
      const char c = text[q];
      if (c == '\0' || inSet(c, kUnicodeCandidateEnd)) break;
      if (q - pos >= kMaxUrlCandidate) {
        tooLong = true;
        break;
      }
      if (c == '(' || c == '[') {
        opens[depth] = q;
        kinds[depth++] = c;
      } else if (c == ')' || c == ']') {
        const char open = c == ')' ? '(' : '[';
        size_t k = depth;
        while (k > 0 && kinds[k - 1] != open) --k;
        if (k == 0) break;  // a closing bracket without its opening one
        depth = k - 1;
      }
    }
    if (tooLong) {
      while (q < length && text[q] != '\0' && !inSet(text[q], kUnicodeCandidateEnd)) ++q;
      pos = q;
      continue;
    }
    size_t end = q;
    size_t resume = q;
    if (depth > 0) {  // an opening bracket left open: the run stops before it
      end = opens[0];
      resume = opens[0] + 1;
    }
    UrlCandidate candidate(conversion);
    if (candidate.init(text + pos, end - pos) != 0) return -2;
    if (candidate.check() != 1) {
      const size_t consumed = candidate.consumed() > 0 ? candidate.consumed() : 1;
      pos = pos + consumed < resume ? pos + consumed : resume;
      continue;
    }
    ExtractedUrl entry;
    entry.start = pos + candidate.skipped();
    entry.length = end - entry.start;
    entry.url = candidate.url();
    if (entry.url.getLastError() != 0) return -2;
    if (list.add(entry) != 0) return -10;
    const int32_t rc = unescapeUrlEntry(list[list.getSize() - 1], nullptr);
    if (rc != 0) return rc;
    pos = resume;
  }
  return 0;
}

int32_t extractUrlsFromText(const char* text, uint64_t length, urlutils::TUrlVector& out,
                            ascommon::CStringConversion* conversion) {
  urlutils::URLParser parser;
  parser.init(conversion);
  size_t inOut = static_cast<size_t>(length);
  return parser.extractUrls(text, inOut, out, false);
}

}  // namespace nsEmlBreakerUtils
