// Received headers: one hop per line (the breaker joins repeated headers
// with line feeds).
#include <strings.h>

#include <cstring>

#include "common/as_services.h"
#include "common/string_utils.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/received_features.h"
#include "engines/htmlparser/text_utils.h"
#include "engines/rblclient/relevant_ip.h"

namespace nsEmlComponents {

namespace {

const char kBlanks[] = " \t\r\n";
constexpr size_t kMaxByHost = 50;

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether text starts with a keyword (ASCII case ignored) followed by a blank or tab.
bool startsWithKeyword(const char* text, const char* keyword) {
  const size_t n = std::strlen(keyword);
  return strncasecmp(text, keyword, n) == 0 && (text[n] == ' ' || text[n] == '\t');
}

bool isByHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

void asciiLower(ascommon::sstring& s) {
  for (size_t i = 0; i < s.length(); ++i) {
    char& c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
}

// The ')' that closes the comment opened just before p (comments nest), or
// the end of the text.
char* commentEnd(char* p) {
  int depth = 1;
  for (; *p; ++p) {
    if (*p == '(') ++depth;
    else if (*p == ')' && --depth == 0) break;
  }
  return p;
}

// Steps over blanks and one parenthesised comment, which is cut off the rest
// (*text is its inside); false when no comment follows.
bool nextComment(char*& p, char** text) {
  while (isBlank(*p)) ++p;
  if (*p != '(') return false;
  char* inside = p + 1;
  char* close = commentEnd(inside);
  p = *close ? close + 1 : close;
  *close = '\0';
  *text = inside;
  return true;
}

// Past blanks and parenthesised comments, nested ones included.
char* skipComments(char* p) {
  while (true) {
    char* q = p;
    while (isBlank(*q)) ++q;
    if (*q != '(') return p;
    char* close = commentEnd(q + 1);
    p = *close ? close + 1 : close;
  }
}

}  // namespace

int32_t CHeaderReceived::parseLine(const char* line, ReceivedData& record) const {
  if (!line) return 0;
  ascommon::sstring copy(line);
  if (copy.getLastError() != 0 || !copy.c_str()) return -3;

  char* context = nullptr;
  char* route = ascommon::strTokenize(copy.data(), ";", &context);
  char* dateText = ascommon::strTokenize(nullptr, ";", &context);
  if (!route) route = copy.data() + copy.length();
  route = nsEmlBreakerUtils::trimSet(route, kBlanks);
  record.strRoute = route;
  if (dateText) record.date.parse(nsEmlBreakerUtils::trimSet(dateText, kBlanks));

  char* p = route;
  if (startsWithKeyword(p, "from")) {
    p += 4;
    while (*p == ' ' || *p == '\t') ++p;
    ascommon::sstring helo, host, ip;
    const size_t wordLength = std::strcspn(p, kBlanks);
    helo.assign(p, wordLength);
    p += wordLength;

    // The first comment, and the second after a HELO comment.
    bool heloComment = false;
    for (int examined = 0; examined < 2; ++examined) {
      if (examined == 1 && !heloComment) break;
      char* saved = p;
      char* comment = nullptr;
      if (!nextComment(p, &comment)) {
        p = saved;
        break;
      }
      char* words = nullptr;
      const char* a = ascommon::strTokenize(comment, " \t[]", &words);
      const char* b = a ? ascommon::strTokenize(nullptr, " \t[]", &words) : nullptr;
      if (!a) continue;
      if (!b) {
        ip = a;
      } else if (strcasecmp(a, "HELO") == 0 || strcasecmp(a, "EHLO") == 0) {
        host = helo;
        helo = b;
        heloComment = true;
      } else {
        host = a;
        ip = b;
      }
    }
    if (!helo.empty() && host.empty()) {
      host = helo;
      helo = "";
    }
    record.FromDomain.strHeloName = helo;
    record.FromDomain.strHost = host;
    record.FromDomain.strAddr = ip;
    // Comments that were not examined (TLS notes and the like, which nest)
    // stand between the from clause and the by clause.
    p = skipComments(p);
  }

  while (isBlank(*p)) ++p;
  char* rest = p;
  if (startsWithKeyword(p, "by")) {
    char* q = p + 2;
    while (isBlank(*q)) ++q;
    size_t n = 0;
    while (n < kMaxByHost && isByHostChar(q[n])) ++n;
    if (n > 3) record.ByDomain.strHost.assign(q, n);
    rest = q + n;
  }
  record.strRest = nsEmlBreakerUtils::trimSet(rest, kBlanks);

  const size_t length = std::strlen(line);
  matchNamedGroup(m_pRegexInfo, line, length, "IP_FROM", record.FromDomain.strAddr,
                  receivedLineFeatures(line, length));

  if (record.strRoute.getLastError() == -2 || record.strRest.getLastError() == -2 ||
      record.FromDomain.strHeloName.getLastError() == -2 || record.FromDomain.strHost.getLastError() == -2 ||
      record.FromDomain.strAddr.getLastError() == -2 || record.ByDomain.strHost.getLastError() == -2)
    return -3;
  return 0;
}

void CHeaderReceived::Break(ascommon::CStringConversion*) {
  if (m_iErrorCode != 0) return;
  AS_TRACE(AS_TRACE_INFO, "[ Received strValueRaw ] %s\n", m_strValueRaw.c_str() ? m_strValueRaw.c_str() : "");
  ascommon::sstring copy(m_strValueRaw.isNull() ? ascommon::sstring("") : m_strValueRaw);
  if (copy.getLastError() != 0 || !copy.c_str()) {
    SetError(kHeaderErrMemory, "[CONVERT] Memory allocation failure");
    return;
  }
  char* context = nullptr;
  for (char* line = ascommon::strTokenize(copy.data(), "\n", &context); line;
       line = ascommon::strTokenize(nullptr, "\n", &context)) {
    ReceivedData record;
    if (parseLine(line, record) != 0) continue;
    unsigned char isPublic = 0;
    if (!record.FromDomain.strAddr.empty() && rblclient::isRelevantIP(record.FromDomain.strAddr.c_str(), &isPublic) &&
        isPublic)
      record.FromDomain.relevant = 1;
    asciiLower(record.FromDomain.strHeloName);
    asciiLower(record.FromDomain.strHost);
    if (m_arrReceived.add(record) != 0) break;
  }
}

}  // namespace nsEmlComponents
