#include "engines/htmlparser/received_features.h"

#include <cstring>

namespace nsEmlComponents {

namespace {

inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isHex(char c) { return isDigit(c) || (asciiLower(c) >= 'a' && asciiLower(c) <= 'f'); }

// Whether word (lower case, length bytes) starts at p, ASCII case ignored.
inline bool startsWord(const char* p, const char* end, const char* word, size_t length) {
  if (static_cast<size_t>(end - p) < length) return false;
  size_t i = 0;
  while (i < length && asciiLower(p[i]) == word[i]) ++i;
  return i == length;
}

// Where word (lower case) first occurs in [p, end), ASCII case ignored; end
// when it does not.
const char* findWord(const char* p, const char* end, const char* word, size_t length) {
  for (; p < end; ++p)
    if (startsWord(p, end, word, length)) return p;
  return end;
}

// The length (at most cap + 1) of the run of bytes at p that pass test.
template <typename Test>
size_t runLength(const char* p, const char* end, size_t cap, Test test) {
  size_t n = 0;
  while (p + n < end && n <= cap && test(p[n])) ++n;
  return n;
}

// Whether c occurs among the `within` bytes after p. Asked at rising p over
// one text: the next c is looked up once and kept, so the walk stays linear
// however many bytes ask.
class NextByte {
 public:
  NextByte(const char* end, char c) : end_(end), c_(c) {}
  bool soonAfter(const char* p, size_t within) {
    if (next_ <= p) {
      const void* found = p + 1 < end_ ? std::memchr(p + 1, c_, static_cast<size_t>(end_ - p - 1)) : nullptr;
      next_ = found ? static_cast<const char*>(found) : end_;
    }
    return next_ < end_ && static_cast<size_t>(next_ - p) <= within;
  }

 private:
  const char* const end_;
  const char c_;
  const char* next_ = nullptr;
};

// Whether ([0-9]{1,3}\.){3}[0-9]{1,3} matches at p. A group's digits must be
// the whole run before its dot, so each step is forced.
bool ipv4At(const char* p, const char* end) {
  for (int group = 0; group < 3; ++group) {
    const size_t digits = runLength(p, end, 3, isDigit);
    if (digits < 1 || digits > 3 || p + digits >= end || p[digits] != '.') return false;
    p += digits + 1;
  }
  return p < end && isDigit(*p);
}

// Whether ([A-Fa-f0-9]{1,4}::?){4,7}[A-Fa-f0-9]{1,4} matches at p: it does
// exactly when four groups are followed by a hex digit. A group's digits must
// be the whole run before its colons, and one or two colons must be all of
// them (the next group starts with a digit).
bool ipv6At(const char* p, const char* end) {
  for (int group = 0; group < 4; ++group) {
    const size_t digits = runLength(p, end, 4, isHex);
    if (digits < 1 || digits > 4) return false;
    p += digits;
    const size_t colons = runLength(p, end, 2, [](char c) { return c == ':'; });
    if (colons < 1 || colons > 2) return false;
    p += colons;
  }
  return p < end && isHex(*p);
}

}  // namespace

uint32_t receivedLineFeatures(const char* line, size_t length) {
  if (!line) return 0;
  const char* const end = line + length;
  const char* from = findWord(line, end, "from", 4);
  if (from == end) return 0;
  uint32_t features = kReceivedFrom;
  const char* const rest = from + 4;
  bool open = false, close = false, openBracket = false, closeBracket = false;
  NextByte dot(end, '.'), colon(end, ':');
  // One walk for every feature: "by" and "helo=" are looked for where
  // their first letter is.
  for (const char* p = rest; p < end; ++p) {
    switch (asciiLower(*p)) {
      case 'b':
        if (!(features & kReceivedBy) && startsWord(p, end, "by", 2)) features |= kReceivedBy;
        break;
      case 'h':
        if (!(features & kReceivedHelo) && startsWord(p, end, "helo=", 5)) features |= kReceivedHelo;
        break;
      default:
        break;
    }
    switch (*p) {
      case '(': open = true; break;
      case ')': close = true; break;
      case '[': openBracket = true; break;
      case ']': closeBracket = true; break;
      default: break;
    }
    // An address has its first dot (colon) within 4 (5) bytes of its start.
    if (!(features & kReceivedIPv4) && isDigit(*p) && dot.soonAfter(p, 4) && ipv4At(p, end))
      features |= kReceivedIPv4;
    if (!(features & kReceivedIPv6) && isHex(*p) && colon.soonAfter(p, 5) && ipv6At(p, end))
      features |= kReceivedIPv6;
  }
  if (open && close) features |= kReceivedParens;
  if (openBracket && closeBracket) features |= kReceivedBrackets;
  return features;
}

}  // namespace nsEmlComponents
