// Address lists: From, To, Cc and the other address headers.
#include <cstring>
#include <utility>

#include "common/as_services.h"
#include "common/string_conversion.h"
#include "common/string_utils.h"
#include "engines/htmlparser/header.h"
#include "engines/htmlparser/text_utils.h"

namespace nsEmlComponents {

namespace {

const char kBlanks[] = " \t\n\r";
// ';' separates like ','. The breaker joins repeated address headers with it
// and it closes a group ("team: a@x, b@y;"); no valid address holds one.
const char kAddressEnd[] = " \t\n\r>,;";
// What ends an unquoted display name, and what ends the text after an address.
const char kNameEnd[] = "<,;";
const char kSeparators[] = ",;";

inline bool isSeparator(char c) { return c == ',' || c == ';'; }

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first token of text on " \t\n\r>,;" (text is cut after it), or "".
const char* firstAddressToken(char* text) {
  char* context = nullptr;
  const char* token = ascommon::strTokenize(text, kAddressEnd, &context);
  return token ? token : "";
}

}  // namespace

// Taking an address cuts the text in place, so it must be writable. A null text leaves the record
// as it was and counts as success; -10 means a string could not be stored.
int32_t CHeaderAddress::fillFullAddress(FullAddress& record, char* text, bool isName) {
  if (!text) return 0;
  if (isName) {
    record.m_strName = nsEmlBreakerUtils::trimSet(text, kBlanks);
    return record.m_strName.getLastError() == -2 ? -10 : 0;
  }
  record.m_strAddress = firstAddressToken(text);
  return record.m_strAddress.getLastError() == -2 ? -10 : 0;
}

// False means that storing failed, which Break turns into a memory error for the whole header. An
// address that fails the patterns is dropped with true, so one bad entry does not end the list.
bool CHeaderAddress::addEntry(const char* name, const char* address) {
  const size_t length = std::strlen(address);
  if (!matchesRegexList(m_pRegexInfo, address, length)) {
    AS_TRACE(AS_TRACE_ERROR, "[CHeaderAddress] Address [%s] is invalid \n", address);
    return true;
  }
  FullAddress record;
  record.m_strName = name;
  record.m_strAddress = address;
  if (m_pConversion) {
    char normalized[1024];
    size_t written = 0;
    // A failed normalization is no error: the entry is still added, without setting m_bNormalized.
    if (m_pConversion->visualNormalizationUTF8_v1(address, length, normalized, sizeof normalized, &written) == 0 &&
        written <= sizeof normalized) {
      record.m_strNormalized.assign(normalized, written);
      record.m_bNormalized = 1;
    }
  }
  if (*name && matchesRegexList(m_pRegexInfo, name, std::strlen(name))) record.m_bNameIsAddress = 1;
  // Lower-casing comes last, so the pattern match and the normalization both read the address in
  // its original case.
  record.m_strAddress.UTF8_tolower(true);
  if (record.m_strName.getLastError() == -2 || record.m_strAddress.getLastError() == -2 ||
      record.m_strNormalized.getLastError() == -2)
    return false;
  return m_arrAddresses.add(std::move(record)) == 0;
}

void CHeaderAddress::Break(ascommon::CStringConversion* conversion) {
  if (m_iErrorCode != 0) return;
  // The first conversion given stays in use; addEntry reads it from the member.
  if (!m_pConversion) m_pConversion = conversion;
  m_bMalformed = 0;

  // The scan writes zeros over delimiters, so it runs on a copy that must outlive the pointers
  // into it.
  ascommon::sstring work(m_strValueDecoded.isNull() ? ascommon::sstring("") : m_strValueDecoded);
  if (work.getLastError() != 0 || !work.c_str()) {
    SetError(kHeaderErrMemory, "[BREAK] memory allocation failure");
    return;
  }
  char* buf = work.data();
  size_t p = 0;
  int state = 0;
  bool quoted = false;
  bool addressStart = false;  // an angle bracket, a comma or a quoted name began an address
  bool runFinalStep = true;
  const char* name = "";
  char* nameStart = nullptr;
  char* addrStart = nullptr;
  bool ok = true;

  bool scanning = true;
  // State 0 starts an entry, 1 reads a display name or a bare address, 2 reads the address and 3
  // skips what follows it. State 0 moves p past blanks, so it looks at buf[p] again instead of c.
  while (scanning && ok) {
    const char c = buf[p];
    switch (state) {
      case 0:
        while (isBlank(buf[p])) ++p;
        name = "";
        state = 1;
        if (buf[p] == '"') {
          quoted = true;
          addressStart = true;
          nameStart = buf + p + 1;
          ++p;
        } else if (buf[p] == '\0') {
          scanning = false;
          // A blank value ends here, and there is no text worth searching in the final step.
          runFinalStep = false;
        } else if (buf[p] == '<') {
          state = 2;
          addressStart = true;
          addrStart = buf + p + 1;
          ++p;
        } else {
          quoted = false;
          nameStart = buf + p;
        }
        break;
      case 1:
        if (!quoted) {
          if (c == '<') {
            buf[p++] = '\0';
            while (buf[p] == ' ' || buf[p] == '\t') buf[p++] = '\0';
            name = nsEmlBreakerUtils::trimSet(nameStart, kBlanks);
            addressStart = true;
            addrStart = buf + p;
            state = 2;
          } else if (c == '\0') {
            ok = addEntry("", firstAddressToken(nameStart));
            scanning = false;
          } else if (isSeparator(c)) {
            buf[p++] = '\0';
            ok = addEntry("", firstAddressToken(nameStart));
            addressStart = true;
            state = 0;
          } else {
            // c is not the terminator, so p + 1 is still inside the buffer, and the step of at
            // least one keeps the loop moving.
            p += 1 + std::strcspn(buf + p + 1, kNameEnd);
          }
        } else {
          if (c == '"' || c == '\0') {
            // Separators inside quotes do not split: "Lee, Ann" in quotes stays one name. If the
            // closing quote is missing, p stays on the terminator, so state 2 sees the end at once
            // and the scan stops.
            buf[p] = '\0';
            name = nsEmlBreakerUtils::trimSet(nameStart, kBlanks);
            if (c == '"') {
              ++p;
              while (isBlank(buf[p]) || buf[p] == '<') ++p;
              if (buf[p] == '\0') {
                ok = addEntry(name, "");
                scanning = false;
                break;
              }
            }
            addrStart = buf + p;
            state = 2;
          } else {
            p += 1 + std::strcspn(buf + p + 1, "\"");
          }
        }
        break;
      case 2:
        if (c == '\0' || std::strchr(kAddressEnd, c)) {
          buf[p] = '\0';
          ok = addEntry(name, firstAddressToken(addrStart));
          if (c == '\0') {
            scanning = false;
          } else {
            ++p;
            state = isSeparator(c) ? 0 : 3;
          }
        } else {
          p += 1 + std::strcspn(buf + p + 1, kAddressEnd);
        }
        break;
      default:  // 3: after an address, up to the next comma
        if (c == '\0') {
          scanning = false;
        } else if (isSeparator(c)) {
          state = 0;
          ++p;
        } else {
          p += 1 + std::strcspn(buf + p + 1, kSeparators);
        }
        break;
    }
  }
  if (!ok) {
    SetError(kHeaderErrMemory, "[BREAK] memory allocation failure");
    return;
  }

  // Nothing marked where an address begins and nothing valid found: take the
  // first word of the raw text that holds an at sign.
  const char* lower = m_strlwrValueRaw.c_str();
  if (runFinalStep && !addressStart && m_arrAddresses.isEmpty() && lower) {
    static const char kRunEnd[] = " \"<>\t\n\r";
    const size_t length = m_strlwrValueRaw.length();
    size_t i = 0;
    // The value is zero-terminated at its length; a zero ends both spans.
    while (i < length) {
      i += std::strspn(lower + i, kRunEnd);
      const size_t start = i;
      i += std::strcspn(lower + i, kRunEnd);
      const bool at = std::memchr(lower + start, '@', i - start) != nullptr;
      if (at) {
        ascommon::sstring run;
        run.assign(lower + start, i - start);
        // Cutting the token changes the copy in run, not the raw value. The first word with an at
        // sign is the sole candidate, even when addEntry rejects it.
        if (run.getLastError() != 0 || !addEntry(name, firstAddressToken(run.data()))) {
          SetError(kHeaderErrMemory, "[BREAK] memory allocation failure");
          return;
        }
        break;
      }
      // At an embedded zero both spans return 0, so without this exit i would never advance.
      if (i < length && !lower[i]) break;
    }
  }

  // Quotes and angle brackets must pair up.
  bool inQuote = false, inAngle = false, malformed = false;
  const size_t rawLength = m_strlwrValueRaw.length();
  for (size_t i = 0; lower && i < rawLength; ++i) {
    i += std::strcspn(lower + i, "\"<>");  // a zero stops it too, and is skipped
    if (i >= rawLength) break;
    switch (lower[i]) {
      case '"':
        // A quote within angle brackets, or a bracket within quotes, marks the value malformed and
        // leaves the open pair as it is.
        if (inAngle) malformed = true;
        else inQuote = !inQuote;
        break;
      case '<':
        if (inQuote || inAngle) malformed = true;
        else inAngle = true;
        break;
      case '>':
        if (inQuote || !inAngle) malformed = true;
        else inAngle = false;
        break;
      default:
        break;
    }
  }
  if (inQuote || inAngle) malformed = true;
  m_bMalformed = malformed ? 1 : 0;
}

}  // namespace nsEmlComponents
