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

// The first c in [p, end), or end.
const char* findByte(const char* p, const char* end, char c) {
  const void* found = p < end ? std::memchr(p, c, static_cast<size_t>(end - p)) : nullptr;
  return found ? static_cast<const char*>(found) : end;
}

// Where word (lower case, starting with a letter) first occurs in [p, end),
// ASCII case ignored; end when it does not. Only the places of its first
// letter, in either case, are tried; each case is searched once.
const char* findWord(const char* p, const char* end, const char* word, size_t length) {
  const char lower = word[0], upper = static_cast<char>(word[0] - 32);
  const char* nextLower = findByte(p, end, lower);
  const char* nextUpper = findByte(p, end, upper);
  while (true) {
    const char* at = nextLower < nextUpper ? nextLower : nextUpper;
    if (at == end) return end;
    if (startsWord(at, end, word, length)) return at;
    if (at == nextLower) nextLower = findByte(at + 1, end, lower);
    else nextUpper = findByte(at + 1, end, upper);
  }
}

// The length (at most cap + 1) of the run of bytes at p that pass test.
template <typename Test>
size_t runLength(const char* p, const char* end, size_t cap, Test test) {
  size_t n = 0;
  while (p + n < end && n <= cap && test(p[n])) ++n;
  return n;
}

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

// Whether an address (at) starts in [p, end) with its first separator sep
// within `run` bytes: only the `run` bytes before each separator can start one.
template <typename At>
bool addressAround(const char* p, const char* end, char sep, size_t run, At at) {
  for (const char* q = findByte(p, end, sep); q < end; q = findByte(q + 1, end, sep)) {
    const char* start = static_cast<size_t>(q - p) > run ? q - run : p;
    for (; start < q; ++start)
      if (at(start, end)) return true;
  }
  return false;
}

}  // namespace

uint32_t receivedLineFeatures(const char* line, size_t length) {
  if (!line) return 0;
  const char* const end = line + length;
  const char* from = findWord(line, end, "from", 4);
  if (from == end) return 0;
  uint32_t features = kReceivedFrom;
  const char* const rest = from + 4;
  // Each feature on its own: a word from the places of its first letter, an
  // address from the bytes before its first dot (colon), which a group of at
  // most three (four) digits puts within reach.
  if (findWord(rest, end, "by", 2) != end) features |= kReceivedBy;
  if (findWord(rest, end, "helo=", 5) != end) features |= kReceivedHelo;
  if (findByte(rest, end, '(') != end && findByte(rest, end, ')') != end) features |= kReceivedParens;
  if (findByte(rest, end, '[') != end && findByte(rest, end, ']') != end) features |= kReceivedBrackets;
  if (addressAround(rest, end, '.', 3, ipv4At)) features |= kReceivedIPv4;
  if (addressAround(rest, end, ':', 4, ipv6At)) features |= kReceivedIPv6;
  return features;
}

}  // namespace nsEmlComponents
