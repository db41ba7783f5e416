/*
 * Decodes quoted-printable and base64 buffers, trims and splits NUL-terminated texts in place, and
 * pulls web addresses out of plain text. The decoders write into a buffer of the caller and report
 * through an optional status record, while the URL functions answer 0 or -10. ExtractURLs_HTTP
 * cuts out one address at a time, adds it to the caller's list and has unescapeUrlEntry rewrite
 * the list's copy. No state is kept between calls, so what a call leaves behind is in its
 * arguments.
 */
#include "engines/htmlparser/text_utils.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/as_services.h"
#include "common/string_utils.h"

namespace nsEmlBreakerUtils {

namespace {

// The NUL test is needed because strchr also finds the set's own terminator. With it, the skipping
// loops below stop at the end of the text.
inline bool inSet(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The value of a "Q" digit: '0'..'9', else (upper-cased character - 55).
inline int qDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  // 'A' is 65, so it gives 10, and 'F' gives 15. Characters beyond 'F' are not rejected here; they
  // yield larger values.
  return static_cast<unsigned char>(upper) - 55;
}

// Base64 alphabet value, -1 for '=', -2 for a byte outside it.
inline int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return -1;
  return -2;
}

inline int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes a "Q" decoding does not write as they are: '=' starts an escape
// or a soft break, '_' is a space, tabs and line ends are dropped.
constexpr std::array<bool, 256> kQuotedPrintableSpecial = [] {
  std::array<bool, 256> special{};
  for (const unsigned char c : {'=', '_', '\t', '\n', '\r'}) special[c] = true;
  return special;
}();

inline bool isAsciiAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Case-insensitive prefix test against a lower-case literal.
bool startsWithNoCase(const char* text, const char* lowerPrefix) {
  // A text shorter than the prefix fails at its NUL, so nothing beyond the terminator is read.
  for (; *lowerPrefix; ++text, ++lowerPrefix)
    if (asciiLower(*text) != *lowerPrefix) return false;
  return true;
}

}  // namespace

// The terminator goes after up to outCap bytes, so out must have room for outCap + 1. A null input
// yields an empty text that counts as consumed.
int32_t decodeQuotedPrintable(const char* in, size_t inLen, char* out, size_t outCap, SDecodeStatus* status) {
  SDecodeStatus local;
  SDecodeStatus& st = status ? *status : local;
  st = SDecodeStatus{};
  if (!out) return 0;
  size_t i = 0;
  size_t w = 0;
  if (in) {
    while (i < inLen && w < outCap) {
      // The bytes written as they are pass in one run, bounded by both the
      // input and the room left.
      const size_t runEnd = i + std::min(inLen - i, outCap - w);
      while (i < runEnd && !kQuotedPrintableSpecial[static_cast<unsigned char>(in[i])]) out[w++] = in[i++];
      // Reaching runEnd means that the input or the room is used up, so the loop condition ends
      // the work.
      if (i == runEnd) continue;
      const char c = in[i];
      if (c == '=') {
        if (i + 1 < inLen && (in[i + 1] == '\r' || in[i + 1] == '\n')) {
          // Skips the '=' and one line-end byte. In "=\r\n" the '\n' is left for the branch that
          // drops line ends.
          i += 2;
        } else if (i + 2 < inLen) {
          // "=3D" gives 16 * 3 + 13 = 61, the character '='.
          out[w++] = static_cast<char>(16 * qDigit(in[i + 1]) + qDigit(in[i + 2]));
          i += 3;
        } else {
          // Fewer than two characters follow the '=', so the tail is dropped. Setting i to inLen
          // makes the input count as consumed.
          st.irregular = 1;
          i = inLen;
        }
      } else if (c == '\t' || c == '\n' || c == '\r') {
        ++i;
      } else {
        out[w++] = c == '_' ? ' ' : c;
        ++i;
      }
    }
  }
  out[w] = '\0';
  st.written = w;
  st.inputConsumed = (!in || i >= inLen) ? 1 : 0;
  return 0;
}

// Unlike in decodeQuotedPrintable, outCap here includes the terminator, so at most outCap - 1
// bytes are decoded. Only whole groups of four are read; a remainder is left out and marks the
// input irregular.
int32_t decodeBase64(const char* in, size_t inLen, char* out, size_t outCap, SDecodeStatus* status,
                     bool keepZeroBytes) {
  SDecodeStatus local;
  SDecodeStatus& st = status ? *status : local;
  st = SDecodeStatus{};
  st.inputConsumed = 1;
  if (!out || outCap == 0) return 0;
  size_t w = 0;
  if (in && inLen >= 4) {
    if (inLen % 4 != 0) st.irregular = 1;
    const size_t whole = inLen - inLen % 4;
    for (size_t g = 0; g < whole; g += 4) {
      int v[4];
      int padding = 0;
      for (int k = 0; k < 4; ++k) {
        v[k] = base64Value(in[g + k]);
        if (v[k] == -2) st.irregular = 1;
        // Padding and foreign bytes count as zero bits, so a group keeps its shape whatever it
        // holds.
        if (v[k] < 0) v[k] = 0;
      }
      if (in[g + 3] == '=') padding = in[g + 2] == '=' ? 2 : 1;
      const unsigned char bytes[3] = {
          static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4)),
          static_cast<unsigned char>(((v[1] & 0x0F) << 4) | (v[2] >> 2)),
          static_cast<unsigned char>(((v[2] & 0x03) << 6) | v[3]),
      };
      // Without keepZeroBytes, padding needs no count because its zero bytes are skipped below.
      // "TWE=" has the values 19, 22, 4 and 0, giving 77, 97 and 0, so "Ma" is written either way.
      const int count = keepZeroBytes ? 3 - padding : 3;
      for (int k = 0; k < count; ++k) {
        if (!keepZeroBytes && bytes[k] == 0) continue;
        // Leaves only this group. Later groups are still examined, so the irregular mark covers
        // the whole input.
        if (w + 1 >= outCap) break;
        out[w++] = static_cast<char>(bytes[k]);
      }
    }
  } else if (in && inLen % 4 != 0) {
    st.irregular = 1;
  }
  out[w] = '\0';
  st.written = w;
  return 0;
}

// The result may point past the start of text, so a caller that owns the buffer must keep the
// original pointer for releasing it.
char* trimSet(char* text, const char* set) {
  if (!text || !set) return text;
  while (inSet(*text, set)) ++text;
  size_t n = std::strlen(text);
  while (n > 0 && inSet(text[n - 1], set)) text[--n] = '\0';
  return text;
}

char* trimSetVariant(char* text, const char* set) { return trimSet(text, set); }

void lowerCopy(ascommon::sstring& target, const ascommon::sstring& source) {
  target = source;
  // A failed copy leaves its error in target, which is where the caller finds it.
  if (target.getLastError() != 0 || !target.c_str() || target.length() == 0) return;
  char* text = target.data();
  // UTF8_tolower maps no ASCII byte but the letters.
  if (ascommon::isAsciiBuffer(text, target.length())) {
    ascommon::asciiToLower(text, target.length());
    return;
  }
  target.UTF8_tolower(true);
}

char* skipSet(char* text, const char* set) {
  if (!text || !set) return text;
  while (inSet(*text, set)) ++text;
  return text;
}

bool isUrlChar(char c) {
  return isAsciiAlnum(static_cast<unsigned char>(c)) || c == '/' || c == ':' || c == '\\';
}

// Splits "name=value" inside the token's own buffer, which is modified. Without a '=' the value
// stays null and only the name is answered.
char* splitParameter(char* token, char** context, char** value) {
  if (value) *value = nullptr;
  if (!token) return nullptr;
  char* eq = std::strchr(token, '=');
  if (!eq) return ascommon::strTokenize(token, " \t\r\n\"", context);
  *eq = '\0';
  char* rest = eq + 1;
  while (*rest == ' ' || *rest == '\t') ++rest;
  // The quote is the sole delimiter here, so blanks inside a value stay part of it.
  char* v = ascommon::strTokenize(rest, "\"", context);
  if (value) *value = v;
  return ascommon::strTokenize(token, " \t\r\n\"", context);
}

// Decodes numeric character references and percent escapes in a single pass, so "%2541" becomes
// "%41" and is not decoded again. The result never grows beyond the input. The entry's start and
// length are left as they were. changed is only ever set to true, so the caller must initialise
// it.
int32_t unescapeUrlEntry(ExtractedUrl& entry, bool* changed) {
  if (entry.url.isNull()) return 0;
  const char* in = entry.url.c_str();
  const size_t length = entry.url.length();
  ascommon::sstring out;
  if (out.resize(entry.url.capacity() ? entry.url.capacity() : 1, '\0') != 0) return -10;
  char* o = out.data();
  size_t w = 0;
  auto put = [&](char c, bool decoded) {
    // One byte is held back for the terminator. A character without room is dropped and the error
    // stays on the string while the loop goes on.
    if (w + 1 >= out.capacity()) {
      out.setLastError(-250);
      return;
    }
    o[w++] = c;
    if (decoded && changed &&
        (isAsciiAlnum(static_cast<unsigned char>(c)) || c == '/' || c == ':' || c == '\\'))
      *changed = true;
  };
  size_t i = 0;
  while (i < length) {
    const char c = in[i];
    if (c == '&' && i + 1 < length && in[i + 1] == '#') {
      i += 2;
      unsigned value = 0;
      int digits = 0;
      bool number = true;  // the decimal prefix of the characters read
      // At most three characters are read. "&#46;" gives 46, a '.', and "&#302;" gives the same
      // because only the low eight bits are used.
      while (digits < 3 && i < length && in[i] != ';') {
        if (number && in[i] >= '0' && in[i] <= '9') value = value * 10 + static_cast<unsigned>(in[i] - '0');
        else number = false;
        ++digits;
        ++i;
      }
      if (i < length) ++i;  // the ';' or a fourth character, dropped
      const unsigned char byte = static_cast<unsigned char>(value & 0xFF);
      // A value outside this range writes nothing, so the whole reference disappears from the URL.
      if (byte >= 32 && byte <= 127) put(static_cast<char>(byte), true);
      continue;
    }
    if (c == '%' && i + 2 < length && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
      const int byte = hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]);
      // "%2E" writes a '.'. "%00" is dropped, which keeps a NUL out of the text, and so are bytes
      // above 127.
      if (byte >= 1 && byte <= 127) put(static_cast<char>(byte), true);
      i += 3;
      continue;
    }
    put(c, false);
    ++i;
  }
  o[w] = '\0';
  // Taken before the string is shortened and copied, so that an overflow noted by put can be
  // handed on to the entry.
  const int32_t error = out.getLastError();
  if (out.setLength(w) != 0) return -10;
  entry.url = out;
  if (error != 0) entry.url.setLastError(error);
  // Only a memory error fails the call. An overflow answers 0 and is visible only as the last
  // error of the entry's string.
  return entry.url.getLastError() == -2 ? -10 : 0;
}

namespace {

// The next position of any byte of a set, for queries whose start never
// moves back: each byte of the text is looked at once over all queries.
class NextOf {
 public:
  NextOf(const char* text, size_t length, const char* set) : text_(text), length_(length), set_(set) {}
  size_t from(size_t start) {
    // An earlier find still holds if it is not before start, since nothing in the set lies between
    // the two. A find at length_ means that no such byte is left.
    if (found_ != kUnknown && (found_ == length_ || found_ >= start)) return found_;
    size_t p = start > scanned_ ? start : scanned_;
    while (p < length_ && !inSet(text_[p], set_)) ++p;
    scanned_ = p;
    found_ = p;
    return p;
  }

 private:
  static constexpr size_t kUnknown = static_cast<size_t>(-1);
  const char* text_;
  size_t length_;
  const char* set_;
  size_t scanned_ = 0;
  size_t found_ = kUnknown;
};

}  // namespace

int32_t ExtractURLs_HTTP(const char* text, uint64_t inLength, ExtractedUrlList& list) {
  AS_TRACE(AS_TRACE_INFO, "Unused param %s :: %s\n", "nsEmlBreakerUtils::ExtractURLs_HTTP", "iInLen");
  (void)inLength;
  if (!text) return 0;
  // The text must be NUL-terminated, as its length is measured here and not taken from the
  // parameter.
  const size_t length = std::strlen(text);
  static const char* const kPrefixes[] = {"http://", "www.", "https://"};
  static const char kBlanks[] = " \n\r\t";
  static const char kHostEnd[] = " \n\r\t{}+~#$%^&*><;:)([],!?|'\"";
  static const char kTrailing[] = " \n\r\t.;:)([],!?|'\"_";
  NextOf nextBlank(text, length, kBlanks);
  NextOf nextQuote(text, length, "\"");
  NextOf nextAngle(text, length, ">");

  size_t pos = 0;
  while (pos < length) {
    // The earliest prefix from pos on.
    size_t match = length;
    size_t prefixLength = 0;
    for (size_t p = pos; p < length && match == length; ++p) {
      const char c = asciiLower(text[p]);
      if (c != 'h' && c != 'w') continue;
      for (const char* prefix : kPrefixes) {
        if (startsWithNoCase(text + p, prefix)) {
          match = p;
          prefixLength = std::strlen(prefix);
          break;
        }
      }
    }
    if (match == length) return 0;

    size_t back = match;
    while (back > 0 && inSet(text[back - 1], kBlanks)) --back;
    const char opener = back > 0 ? text[back - 1] : '\0';
    const bool quoted = opener == '<' || opener == '"';
    size_t end = length;
    if (quoted) {
      end = (opener == '<' ? nextAngle : nextQuote).from(match);
      if (end == length) {
        end = nextBlank.from(match);
        if (end == length) end = length - 1;
      }
    } else {
      // An address that is not enclosed ends at the first blank.
      end = nextBlank.from(match);
    }
    // Before the first '/', a delimiter ends the host.
    for (size_t p = match + prefixLength; p < end; ++p) {
      if (text[p] == '/') break;
      if (inSet(text[p], kHostEnd)) {
        end = p;
        break;
      }
    }
    while (end > match && inSet(text[end - 1], kTrailing)) --end;
    // Moves on by at least one byte even when trimming left nothing, so the outer loop ends.
    const size_t next = end > match ? end : match + 1;
    if (end <= match || end - match <= prefixLength) {
      pos = next;
      continue;
    }
    size_t copied = end - match;
    if (quoted) {
      for (size_t p = match; p < end; ++p) {
        if (inSet(text[p], kBlanks)) {
          copied = p - match;
          break;
        }
      }
    }
    ExtractedUrl entry;
    entry.start = match;
    entry.length = end - match;
    if (entry.url.assign(text + match, copied) != 0) return -10;
    if (list.add(entry) != 0) return -10;
    // Works on the list's element, not on the local entry. Addresses added before a failure stay
    // in the list.
    const int32_t rc = unescapeUrlEntry(list[list.getSize() - 1], nullptr);
    if (rc != 0) return rc;
    pos = next;
  }
  return 0;
}

}  // namespace nsEmlBreakerUtils
