#include "engines/htmlparser/header.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "common/as_services.h"
#include "common/string_conversion.h"
#include "common/string_utils.h"
#include "common/utf_codecs.h"
#include "engines/htmlparser/text_utils.h"
#include "engines/phrasematch/tokenized_text.h"
#include "engines/phrasematch/word_groups_hash.h"

namespace nsEmlComponents {

namespace {

// Plain text is converted in pieces of this many bytes, so that a long merged
// value never needs one large output buffer (the source is single-byte and
// stateless, so the pieces join exactly).
constexpr size_t kPlainChunk = 64 * 1024;

const char* printable(const ascommon::sstring& s) { return s.c_str() ? s.c_str() : ""; }

// Whether the eight bytes at p are all ASCII and none is zero.
inline bool asciiWithoutZero(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  return ((word | (word - kOnes)) & kHighs) == 0;
}

// Whether the n bytes at p are all ASCII and none is zero.
bool plainAscii(const char* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8)
    if (!asciiWithoutZero(p + i)) return false;
  for (; i < n; ++i)
    if (p[i] == '\0' || static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}

// Length of the well-formed UTF-8 sequence at p (RFC 3629), 0 when there is none.
size_t utf8SequenceAt(const char* p, size_t available) {
  const unsigned char lead = static_cast<unsigned char>(p[0]);
  if (lead < 0x80) return 1;
  size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (length == 0 || length > available) return 0;
  return ascommon::isLegalUTF8(p, length) ? length : 0;
}

bool isValidUtf8(const char* p, size_t n) {
  if (ascommon::isAsciiBuffer(p, n)) return true;
  for (size_t i = 0; i < n;) {
    const size_t length = utf8SequenceAt(p + i, n - i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// The value's well-formed UTF-8 (ASCII included) with every other byte shown
// as U+FFFD; zero bytes are left out.
void showAsUtf8(const ascommon::sstring& in, ascommon::sstring& out) {
  out = "";
  const char* p = in.c_str();
  const size_t n = in.length();
  size_t run = 0;  // start of the run of bytes copied as they are
  size_t i = 0;
  while (i < n) {
    const size_t length = p[i] == '\0' ? 0 : utf8SequenceAt(p + i, n - i);
    if (length != 0) {
      i += length;
      continue;
    }
    out.append(p + run, i - run);
    if (p[i] != '\0') out.append("\xEF\xBF\xBD", 3);
    run = ++i;
  }
  out.append(p + run, n - run);
}

// Appends UTF-8 output, leaving out U+0000 (a zero byte): a decoded value is
// read as text, and a zero inside it would hide what follows.
void appendText(ascommon::sstring& decoded, const char* p, size_t n) {
  const char* const end = p + n;
  while (const void* zero = std::memchr(p, '\0', static_cast<size_t>(end - p))) {
    decoded.append(p, static_cast<size_t>(static_cast<const char*>(zero) - p));
    p = static_cast<const char*>(zero) + 1;
  }
  decoded.append(p, static_cast<size_t>(end - p));
}

// Text outside encoded words: UTF-8 when it is valid UTF-8, else CP1250.
int32_t appendPlain(const char* p, size_t n, ascommon::sstring& decoded, ascommon::CStringConversion* conversion) {
  if (n == 0) return 0;
  if (isValidUtf8(p, n)) {
    decoded.append(p, n);
    return decoded.getLastError() == -2 ? -2 : 0;
  }
  if (!conversion) return -303;
  const size_t piece = n < kPlainChunk ? n : kPlainChunk;
  char* buffer = static_cast<char*>(ascommon::hostAllocNoThrow(8 * piece + 8));
  if (!buffer) return -2;
  bool partial = false;
  int32_t result = 0;
  for (size_t done = 0; done < n && result == 0;) {
    const size_t inLength = n - done < piece ? n - done : piece;
    size_t outLength = 8 * piece + 8;
    const int32_t rc = conversion->Convert("UTF-8", "CP1250", p + done, &inLength, buffer, &outLength, true);
    if (rc == ascommon::CStringConversion::kConvertPartial) partial = true;
    else if (rc != 0) result = -303;
    if (result == 0) {
      appendText(decoded, buffer, outLength);
      if (decoded.getLastError() == -2) result = -2;
    }
    done += inLength;
  }
  ascommon::hostFree(buffer);
  if (result != 0) return result;
  return partial ? -53 : 0;
}

// Bounded searches: the value's end is known, so nothing measures the rest
// of the text again.
const char* findByte(const char* p, const char* end, char c) {
  return p < end ? static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(end - p))) : nullptr;
}

const char* findPair(const char* p, const char* end, char a, char b) {
  while ((p = findByte(p, end, a)) != nullptr) {
    if (p + 1 < end && p[1] == b) return p;
    ++p;
  }
  return nullptr;
}

// Next "?=" from a position that never moves back: the text is searched once.
class CloseFinder {
 public:
  explicit CloseFinder(const char* end) : end_(end) {}
  const char* from(const char* start) {
    if (known_ && (!found_ || found_ >= start)) return found_;
    found_ = findPair(start, end_, '?', '=');
    known_ = true;
    return found_;
  }

 private:
  const char* end_;
  bool known_ = false;
  const char* found_ = nullptr;
};

struct EncodedWord {
  const char* charset;
  size_t charsetLength;
  const char* encoding;
  size_t encodingLength;
  const char* text;
  size_t textLength;
  const char* end;  // after "?="
};

// The encoded word whose charset starts at p and ends at the '?' q1, whose
// encoding ends at the '?' q2 (q2 + 1 before the end), when a "?=" closes it.
bool completeWord(const char* p, const char* q1, const char* q2, CloseFinder& closes, EncodedWord& word) {
  const char* close = closes.from(q2 + 1);
  if (!close) return false;
  word = EncodedWord{p, static_cast<size_t>(q1 - p), q1 + 1, static_cast<size_t>(q2 - q1 - 1), q2 + 1,
                     static_cast<size_t>(close - q2 - 1), close + 2};
  return true;
}

// The complete encoded word whose charset starts at p (just after "=?").
bool encodedWordAt(const char* p, const char* end, CloseFinder& closes, EncodedWord& word) {
  const char* q1 = findByte(p, end, '?');
  if (!q1 || q1 + 1 >= end) return false;
  const char* q2 = findByte(q1 + 1, end, '?');
  if (!q2 || q2 + 1 >= end) return false;
  return completeWord(p, q1, q2, closes, word);
}

bool allLinearWhiteSpace(const char* p, const char* end) {
  for (; p < end; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
  return true;
}

// Decodes and converts one encoded word's text and appends it.
int32_t appendEncodedWord(const EncodedWord& word, ascommon::sstring& decoded,
                          ascommon::CStringConversion* conversion) {
  const size_t length = word.textLength;
  // Most words are short: their bytes stay on the stack.
  char small[256];
  char* bytes = length < sizeof small ? small : static_cast<char*>(ascommon::hostAllocNoThrow(length + 1));
  if (!bytes) return -2;
  size_t byteCount = length;
  nsEmlBreakerUtils::SDecodeStatus status;
  const bool base64 = word.encodingLength == 1 && (word.encoding[0] == 'B' || word.encoding[0] == 'b');
  const bool quoted = word.encodingLength == 1 && (word.encoding[0] == 'Q' || word.encoding[0] == 'q');
  if (base64) {
    // Zero bytes are kept: they belong to UTF-16 and UTF-32 text.
    nsEmlBreakerUtils::decodeBase64(word.text, length, bytes, length, &status, true);
    byteCount = status.written;
  } else if (quoted) {
    nsEmlBreakerUtils::decodeQuotedPrintable(word.text, length, bytes, length, &status);
    byteCount = status.written;
  } else {
    std::memcpy(bytes, word.text, length);
    bytes[length] = '\0';
  }

  // The charset without an RFC 2231 language ("us-ascii*en").
  char charset[128];
  size_t charsetLength = word.charsetLength;
  if (const void* star = std::memchr(word.charset, '*', charsetLength))
    charsetLength = static_cast<size_t>(static_cast<const char*>(star) - word.charset);
  if (charsetLength >= sizeof charset) charsetLength = sizeof charset - 1;
  std::memcpy(charset, word.charset, charsetLength);
  charset[charsetLength] = '\0';

  int32_t result = 0;
  // UTF-8 and ASCII words need no library; any other charset may give its
  // own meaning to ASCII bytes (UTF-16, ISO-2022), so it is converted.
  const bool utf8 = strcasecmp(charset, "utf-8") == 0 || strcasecmp(charset, "utf8") == 0;
  const bool ascii = !utf8 && (strcasecmp(charset, "us-ascii") == 0 || strcasecmp(charset, "ascii") == 0);
  if ((utf8 && isValidUtf8(bytes, byteCount)) || (ascii && ascommon::isAsciiBuffer(bytes, byteCount))) {
    appendText(decoded, bytes, byteCount);
    if (decoded.getLastError() == -2) result = -2;
  } else if (!conversion) {
    result = -303;
  } else {
    const size_t capacity = 8 * byteCount + 9;
    char* out = static_cast<char*>(ascommon::hostAllocNoThrow(capacity));
    if (!out) {
      result = -2;
    } else {
      size_t outLength = capacity;
      const int32_t rc = conversion->Convert("UTF-8", charset, bytes, &byteCount, out, &outLength, true);
      if (rc == 0 || rc == ascommon::CStringConversion::kConvertPartial) {
        appendText(decoded, out, outLength);
        if (decoded.getLastError() == -2) result = -2;
        else if (rc != 0) result = -53;
      } else {
        result = -303;
      }
      ascommon::hostFree(out);
    }
  }
  if (bytes != small) ascommon::hostFree(bytes);
  return result;
}

}  // namespace

int32_t decodeHeaderValue(const char* text, ascommon::sstring& decoded, ascommon::sstring& charset,
                          ascommon::CStringConversion* conversion) {
  decoded = "";
  charset = "";
  if (!text) return 0;
  const char* const end = text + std::strlen(text);
  bool partial = false;
  // Only the last word's charset is kept: it is copied once, on the way out.
  const char* lastCharset = nullptr;
  size_t lastCharsetLength = 0;
  auto finish = [&](int32_t rc) {
    if (lastCharset && charset.assign(lastCharset, lastCharsetLength) == -2) return -2;
    return rc;
  };
  auto status = [&] { return finish(partial ? -53 : 0); };
  CloseFinder closes(end);
  const char* rest = text;
  bool afterWord = false;
  while (true) {
    const char* open = findPair(rest, end, '=', '?');
    const char* plainEnd = open ? open : end;
    EncodedWord ahead{};
    // Linear white space between two adjacent encoded words is not text.
    const bool skip =
        afterWord && open && allLinearWhiteSpace(rest, open) && encodedWordAt(open + 2, end, closes, ahead);
    if (!skip) {
      const int32_t rc = appendPlain(rest, static_cast<size_t>(plainEnd - rest), decoded, conversion);
      if (rc == -2 || rc == -303) return finish(rc);
      if (rc == -53) partial = true;
    }
    afterWord = false;
    if (!open || open + 2 >= end) return status();

    // A word found ahead to skip the blanks before it is this one.
    EncodedWord word = ahead;
    if (skip) {
      lastCharset = word.charset;
      lastCharsetLength = word.charsetLength;
    } else {
      const char* cs = open + 2;
      const char* q1 = findByte(cs, end, '?');
      if (!q1) {
        rest = cs;
        continue;
      }
      lastCharset = cs;
      lastCharsetLength = static_cast<size_t>(q1 - cs);
      const char* encoding = q1 + 1;
      if (encoding >= end) return status();
      const char* q2 = findByte(encoding, end, '?');
      if (!q2) {
        rest = encoding;
        continue;
      }
      const char* encoded = q2 + 1;
      if (encoded >= end) return status();
      if (!completeWord(cs, q1, q2, closes, word)) {
        rest = encoded;
        continue;
      }
    }
    const int32_t rc = appendEncodedWord(word, decoded, conversion);
    if (rc == -2 || rc == -303) return finish(rc);
    if (rc == -53) partial = true;
    afterWord = true;
    rest = word.end;
    if (rest >= end) return status();
  }
}

// ---- CHeader ---------------------------------------------------------------

CHeader::CHeader(SHeaderNames names)
    : m_strNameUpper(names.key ? std::move(*names.key) : ascommon::sstring("NONE")),
      m_strName(names.name && names.key ? names.name : "None") {}

CHeader::~CHeader() {
  if (m_pTokenizedText) m_pTokenizedText->Clear();
  delete m_pTokenizedText;
  delete m_pWordGroupsHash;
}

void CHeader::SetRegexInfo(RegexInfoList*) {}

void CHeader::Break(ascommon::CStringConversion*) {}

const char* CHeader::rawValueStart(const char* value) {
  while (*value == ' ' || *value == '\t' || *value == '\n') ++value;
  return value;
}

void CHeader::SetRawValue(const char* value) {
  if (!value) return;
  m_strValueRaw = rawValueStart(value);
  if (m_strValueRaw.getLastError() != 0) SetError(kHeaderErrMemory, "[SetRawValue] error assigning buffer");
}

void CHeader::SetValue(const ascommon::sstring& value) {
  if (value.isNull() || value.length() == 0) return;
  m_strValueRaw = value;
  if (m_strValueRaw.getLastError() != 0) SetError(kHeaderErrMemory, "[SetValue] error assigning sstring");
}

void CHeader::AppendRawValue(const char* text, bool newLine) {
  if (!text) return;
  if (newLine) m_strValueRaw.append("\n", 1);
  m_strValueRaw.append(text, std::strlen(text));
  if (m_strValueRaw.getLastError() != 0) SetError(kHeaderErrMemory, "[AppendRawValue] error appending buffer");
}

void CHeader::SetError(int32_t code, const ascommon::sstring& message) {
  if (code == 0 || message.isNull() || message.length() == 0) return;
  m_iErrorCode = code;
  m_strErrorMessage.append("\n", 1);
  m_strErrorMessage.append(message);
}

void CHeader::noteError(const char* text) {
  m_strErrorMessage.append("\n", 1);
  m_strErrorMessage.append(text, std::strlen(text));
}

void CHeader::ConvertValue(ascommon::CStringConversion* conversion) {
  if (m_iErrorCode != 0) return;
  AS_TRACE(AS_TRACE_INFO, "[BEGIN CONVERT VALUE] %s\n", printable(m_strValueRaw));
  m_strlwrValueRaw = m_strValueRaw;
  if (char* lower = m_strlwrValueRaw.data()) ascommon::asciiToLower(lower, m_strlwrValueRaw.length());

  // The most common value: ASCII without zero bytes and without "=?". Its
  // decoding is the value itself in every charset decodeHeaderValue could
  // pick, its characters are its bytes and its lower form is the lower raw
  // value; what decoding would leave is written at once. A failed copy
  // leaves it to the general road below.
  const char* raw = m_strValueRaw.c_str();
  const size_t rawLength = m_strValueRaw.length();
  const char* lowerRaw = m_strlwrValueRaw.c_str();
  if (m_strCharset.empty() && raw && lowerRaw && m_strlwrValueRaw.length() == rawLength &&
      plainAscii(raw, rawLength) && !findPair(raw, raw + rawLength, '=', '?') &&
      m_strValueDecoded.assign(raw, rawLength) == 0 && m_strlwrValueDecoded.assign(lowerRaw, rawLength) == 0) {
    m_strCharset = "";
    m_u64DecodedLength = rawLength;
    return;
  }

  if (!m_strCharset.empty()) {
    m_strValueDecoded = m_strValueRaw;
    m_u64DecodedLength = m_strValueDecoded.length();
  } else {
    // Decoding writes only the decoded value and the charset: the raw value
    // is read in place.
    const ascommon::sstring& source = m_strValueRaw;
    const int32_t rc =
        decodeHeaderValue(source.c_str() ? source.c_str() : "", m_strValueDecoded, m_strCharset, conversion);

    if (rc != 0 && rc != -53) {
      AS_TRACE(AS_TRACE_ERROR, "conversion to UNICODE failed [iRet=%d](strSource='%s')\n", rc, printable(source));
      m_bFailed = 1;
      noteError("conversion to UNICODE failed");
      // The header stays readable: its raw text shown as UTF-8.
      showAsUtf8(m_strValueRaw, m_strValueDecoded);
      if (m_strValueDecoded.getLastError() != 0) {
        SetError(kHeaderErrMemory, "Memory allocation failure");
        return;
      }
    }
    // Characters up to the first zero; an invalid sequence ends the count.
    m_u64DecodedLength = 0;
    const char* p = m_strValueDecoded.c_str();
    size_t left = m_strValueDecoded.length();
    while (p && left > 0 && *p) {
      // Eight ASCII bytes, none zero, at a time: eight characters.
      while (left >= 8 && asciiWithoutZero(p)) {
        m_u64DecodedLength += 8;
        p += 8;
        left -= 8;
      }
      if (left == 0 || *p == 0) break;
      if (static_cast<unsigned char>(*p) < 0x80) {  // one byte, one character
        ++m_u64DecodedLength;
        ++p;
        --left;
        continue;
      }
      uint8_t length = 0;
      ascommon::utf8DecodeCodePoint(p, left, &length);
      if (length == 0) {
        m_bPartial = 1;
        break;
      }
      ++m_u64DecodedLength;
      p += length;
      left -= length;
    }
    if (rc == -53) {
      AS_TRACE(AS_TRACE_ERROR, "partial conversion to UNICODE (strSource='%s')\n", printable(source));
      m_bPartial = 1;
    }
  }

  m_strlwrValueDecoded = m_strValueDecoded;
  // An ASCII value (the most common) lower-cases without the Unicode tables.
  char* lowerDecoded = m_strlwrValueDecoded.data();
  const size_t decodedBytes = m_strlwrValueDecoded.length();
  if (lowerDecoded && m_strlwrValueDecoded.getLastError() == 0 && ascommon::isAsciiBuffer(lowerDecoded, decodedBytes)) {
    // UTF8_tolower maps no ASCII byte but the letters.
    ascommon::asciiToLower(lowerDecoded, decodedBytes);
    return;
  }
  const int32_t lowered = m_strlwrValueDecoded.UTF8_tolower(true);
  if (m_strlwrValueDecoded.getLastError() != 0) {
    m_bLowerFailed = 1;
    AS_TRACE(AS_TRACE_DIAG, "tolower_UTF8 failed for strlwrValueDecoded (iRet=%d)\n", lowered);
  }
}

// ---- Factory ---------------------------------------------------------------

namespace {

const char* const kAddressNames[] = {"From",      "To",           "Cc",        "Bcc",           "Reply-To",
                                     "Resent-Cc", "Resent-From",  "Resent-Bcc", "Delivered-To", "Resent-To",
                                     "Resent-Sender", "Return-Path"};
const char* const kAddressCodes[] = {"f", "t", "cc", "bc", "rt", "rc", "rf", "rb", "dt", "ret", "rs", "rp"};
const char* const kIdentificationNames[] = {"Message-Id", "Content-ID", "In-Reply-To", "References"};

// Whether name is the known name, ASCII case ignored. Every known name starts
// with a letter: the first bytes, compared first, rule out most names cheaply.
bool isNamed(const char* name, const char* known) {
  return (name[0] | 0x20) == (known[0] | 0x20) && strcasecmp(known, name) == 0;
}

template <size_t N>
int indexOf(const char* const (&names)[N], const char* name) {
  for (size_t i = 0; i < N; ++i)
    if (isNamed(name, names[i])) return static_cast<int>(i);
  return -1;
}

}  // namespace

CHeader* createHeader(const char* name, ascommon::sstring* key) {
  if (!name) name = "";
  // The names go in as the object is built, not over "None" afterwards.
  const SHeaderNames names{name, key};
  if (indexOf(kAddressNames, name) >= 0) return new (std::nothrow) CHeaderAddress(names);
  if (indexOf(kIdentificationNames, name) >= 0) return new (std::nothrow) CHeaderIdentification(names);
  if (isNamed(name, "Subject")) return new (std::nothrow) CHeaderSubject(names);
  if (isNamed(name, "Received")) return new (std::nothrow) CHeaderReceived(names);
  if (isNamed(name, "Date")) return new (std::nothrow) CHeaderDate(names);
  if (isNamed(name, "Content-Type")) return new (std::nothrow) CHeaderContentType(names);
  if (isNamed(name, "Content-Disposition")) return new (std::nothrow) CHeaderContentDisposition(names);
  if (isNamed(name, "DKIM-Signature")) return new (std::nothrow) CHeaderDKIM(names);
  if (isNamed(name, "Authentication-Results")) return new (std::nothrow) CHeaderAuthResults(names);
  return new (std::nothrow) CHeaderOther(names);
}

ascommon::sstring getAddressHeaderCode(const char* name) {
  if (!name) return ascommon::sstring("");
  const int i = indexOf(kAddressNames, name);
  return ascommon::sstring(i >= 0 ? kAddressCodes[i] : "");
}

}  // namespace nsEmlComponents
