/*
 * Folds, searches, tokenises and compares zero-terminated or counted texts, in a byte family and a
 * UTF-16 family. The wide searches share one linear matcher and differ in the fold they pass to
 * it, while the byte searches work on lower-cased copies, a fold table or the C library. Apart
 * from a fold table built on first use, nothing is remembered between calls: tokenisers keep their
 * position in the caller's context, and the multi-pattern search keeps its progress in the
 * caller's pattern table. Search results point into the caller's haystack, so they live as long as
 * that text does.
 */
#include "common/string_utils.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <cwctype>

#include "common/host_alloc.h"

namespace ascommon {

namespace {

// Independent of the C locale, unlike libLowerUnit: 'Q' (0x51) gives 'q' (0x71), and a unit
// outside 'A'..'Z' comes back unchanged.
char16_t asciiLowerUnit(char16_t unit) { return (unit >= u'A' && unit <= u'Z') ? unit + (u'a' - u'A') : unit; }

char16_t libLowerUnit(char16_t unit) {
  // towlower keeps a BMP value in the BMP; the cast only drops the width.
  return static_cast<char16_t>(std::towlower(static_cast<wint_t>(unit)));
}

size_t wideLength(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// The scan stops at the end of delimiters, so a zero unit is not reported as a delimiter; callers
// must test for the end of their text themselves.
bool isWideDelimiter(char16_t unit, const char16_t* delimiters) {
  for (const char16_t* d = delimiters; *d != 0; ++d)
    if (*d == unit) return true;
  return false;
}

// Knuth-Morris-Pratt search of needle in haystack after folding every unit
// of both; one pass over the haystack. Short needles keep their tables on
// the stack. Null when not found or when the tables cannot be allocated.
template <typename Fold>
const char16_t* foldedSearch(const char16_t* haystack, const char16_t* needle, Fold fold) {
  if (haystack == nullptr || needle == nullptr) return nullptr;
  const size_t m = wideLength(needle);
  // Past this point m is at least 1, which the write to failure[0] and the reads of pattern[0]
  // rely on.
  if (m == 0) return haystack;

  constexpr size_t kStackUnits = 64;
  char16_t stackPattern[kStackUnits];
  size_t stackFailure[kStackUnits];
  char16_t* pattern = stackPattern;
  size_t* failure = stackFailure;
  void* block = nullptr;
  if (m > kStackUnits) {
    // Keeps the size computed below from wrapping round to a block too small for the tables.
    if (m > SIZE_MAX / (sizeof(size_t) + sizeof(char16_t))) return nullptr;
    block = hostAllocNoThrow(m * (sizeof(size_t) + sizeof(char16_t)));
    if (block == nullptr) return nullptr;
    // One block holds both tables. The size_t table comes first because it has the stricter
    // alignment; the units that follow it are then aligned as well.
    failure = static_cast<size_t*>(block);
    pattern = reinterpret_cast<char16_t*>(failure + m);
  }

  for (size_t i = 0; i < m; ++i) pattern[i] = fold(needle[i]);
  failure[0] = 0;
  // failure[i] is the length of the longest proper prefix of the pattern that also ends at i. For
  // "aabaa" the table is 0, 1, 0, 1, 2.
  for (size_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && pattern[i] != pattern[k]) k = failure[k - 1];
    if (pattern[i] == pattern[k]) ++k;
    failure[i] = k;
  }

  const char16_t* found = nullptr;
  size_t k = 0;
  for (const char16_t* p = haystack; *p != 0; ++p) {
    // k counts the pattern units matched so far. A mismatch shortens k through the table and p
    // does not move back: searching "aab" in "aaab", the third 'a' drops k from 2 to 1 and raises
    // it to 2 again, then 'b' completes the match at offset 1. Leaving at k == m keeps pattern[k]
    // in range.
    const char16_t c = fold(*p);
    while (k > 0 && c != pattern[k]) k = failure[k - 1];
    if (c == pattern[k]) ++k;
    if (k == m) {
      found = p + 1 - m;
      break;
    }
  }
  // Found or not, the search leaves through here once the block is allocated; a new early return
  // in the loop would leak it.
  hostFree(block);
  return found;
}

// The fold table of stristr: identity with 'A'..'Z' mapped to 'a'..'z'.
// Built once (thread-safe static initialisation) and never changed.
const unsigned char* foldTable() {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>((i >= 'A' && i <= 'Z') ? i + ('a' - 'A') : i);
    return t;
  }();
  return table.data();
}

// A host-allocated copy of text, lower-cased in ASCII; null on failure.
char* lowerCopy(const char* text) {
  const size_t n = std::strlen(text);
  char* copy = static_cast<char*>(hostAllocNoThrow(n + 1));
  if (copy == nullptr) return nullptr;
  // The extra byte carries the terminator, which asciiToLower needs in order to stop.
  std::memcpy(copy, text, n + 1);
  return asciiToLower(copy);
}

}  // namespace

// ---- Byte strings ----------------------------------------------------------

char* asciiToLower(char* text) {
  if (text == nullptr) return nullptr;
  for (char* p = text; *p != 0; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + ('a' - 'A'));
  return text;
}

void asciiToLower(char* text, size_t length) {
  // There is no null check here, and zeros do not end the work, so text must be valid for the full
  // length.
  std::transform(text, text + length, text,
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; });
}

char* strToUpper(char* text) {
  if (text == nullptr) return nullptr;
  // toupper is undefined for negative values other than EOF, so a byte of 0x80 or above has to be
  // made unsigned first.
  for (char* p = text; *p != 0; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return text;
}

char* strTokenize(char* text, const char* delimiters, char** context) {
  if (context == nullptr || delimiters == nullptr) return nullptr;
  // After the last token *context is null, so further calls with a null text keep answering null.
  char* p = text != nullptr ? text : *context;
  if (p == nullptr) return nullptr;
  p += std::strspn(p, delimiters);
  if (*p == 0) {
    *context = nullptr;
    return nullptr;
  }
  char* end = p + std::strcspn(p, delimiters);
  // A token ended by the terminator leaves *context on that terminator, not beyond it, so the next
  // call finds nothing and clears it. With "a,,b" and ",", the calls give "a", "b", then null.
  if (*end != 0) {
    *end = 0;
    *context = end + 1;
  } else {
    *context = end;
  }
  return p;
}

char* strFindNoCase(const char* haystack, const char* needle) {
  if (haystack == nullptr || needle == nullptr) return nullptr;
  char* hay = lowerCopy(haystack);
  char* pin = hay != nullptr ? lowerCopy(needle) : nullptr;
  char* result = nullptr;
  if (pin != nullptr) {
    const char* found = std::strstr(hay, pin);
    // Folding replaces bytes one for one, so an offset in the lowered copy is the same offset in
    // the original.
    if (found != nullptr) result = const_cast<char*>(haystack) + (found - hay);
  }
  hostFree(pin);
  hostFree(hay);
  return result;
}

char* stristr(const char* haystack, const char* needle) {
  if (haystack == nullptr || needle == nullptr || *haystack == 0) return nullptr;
  const unsigned char* fold = foldTable();
  for (const char* start = haystack; *start != 0; ++start) {
    // Unsigned bytes keep the index into the 256-entry table from going negative.
    const unsigned char* h = reinterpret_cast<const unsigned char*>(start);
    const unsigned char* n = reinterpret_cast<const unsigned char*>(needle);
    while (*n != 0 && *h != 0 && fold[*h] == fold[*n]) {
      ++h;
      ++n;
    }
    // Tested before the haystack's end, so a needle that finishes exactly with the haystack still
    // counts as found.
    if (*n == 0) return const_cast<char*>(start);
    if (*h == 0) return nullptr;  // the rest of the haystack is shorter than the needle
  }
  return nullptr;
}

char* strFindLowerNeedle(const char* haystack, const char* needle) {
  if (haystack == nullptr || needle == nullptr) return nullptr;
  char* pin = lowerCopy(needle);
  if (pin == nullptr) return nullptr;
  const char* found = std::strstr(haystack, pin);
  hostFree(pin);
  return const_cast<char*>(found);
}

const char* findFirstOfPatterns(const char* buffer, size_t length, SearchPattern* patterns, size_t count,
                                size_t* index) {
  if (buffer == nullptr || patterns == nullptr) return nullptr;
  // Progress is stored in the table itself, so a table can be reused for another search but not
  // shared by two running at once.
  for (size_t j = 0; j < count; ++j) patterns[j].matched = 0;

  for (size_t i = 0; i < length; ++i) {
    const char c = buffer[i];
    for (size_t j = 0; j < count; ++j) {
      SearchPattern& p = patterns[j];
      if (p.text == nullptr) continue;
      // A completed match is noticed one byte late, when i is already just past it, hence the
      // start at i - p.length. A pattern of length 0 matches at once at the start of a non-empty
      // buffer.
      if (p.matched == p.length) {
        if (index != nullptr) *index = j;
        return buffer + i - p.length;
      }
      if (c == p.text[p.matched])
        ++p.matched;
      else
        p.matched = (c == p.text[0]) ? 1 : 0;
    }
  }
  // Picks up a pattern completed by the very last byte, which the loop above had no further byte
  // to notice. For "ab" in "aab", matched goes 1, 1, 2 and the answer is buffer + 3 - 2.
  for (size_t j = 0; j < count; ++j) {
    const SearchPattern& p = patterns[j];
    if (p.text != nullptr && p.matched == p.length) {
      if (index != nullptr) *index = j;
      return buffer + length - p.length;
    }
  }
  return nullptr;
}

const char* findBuffer(const char* haystack, size_t length, const char* needle, size_t needleLength) {
  if (haystack == nullptr || needle == nullptr || length == 0 || needleLength == 0) return nullptr;
  return static_cast<const char*>(memmem(haystack, length, needle, needleLength));
}

int compareBuffers(const char* a, size_t lengthA, const char* b, size_t lengthB) {
  // Only the common prefix counts: "ab" and "abc" compare as 0, so 0 does not mean equal lengths.
  const size_t n = lengthA < lengthB ? lengthA : lengthB;
  if (n == 0 || a == nullptr || b == nullptr) return 0;
  for (size_t i = 0; i < n; ++i) {
    // The signed view puts bytes from 0x80 up before ASCII: 0xE9 is -23 and sorts below 'A' (65).
    const signed char x = static_cast<signed char>(a[i]);
    const signed char y = static_cast<signed char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool isAscii(const char* text) {
  if (text == nullptr) return true;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
    if (*p >= 0x80) return false;
  return true;
}

bool isAsciiBuffer(const char* text, size_t length) {
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    // memcpy allows text to have any alignment. The mask tests the top bit of each byte, so byte
    // order does not matter.
    std::memcpy(&word, text + i, sizeof word);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < length; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

// ---- Wide strings ----------------------------------------------------------

int wcsCompareNoCase(const char16_t* a, const char16_t* b) {
  // Also covers two null texts, which leaves at most one null for the tests below.
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  for (;; ++a, ++b) {
    const char16_t x = libLowerUnit(*a);
    const char16_t y = libLowerUnit(*b);
    if (x != y) return x < y ? -1 : 1;
    // x equals y here, so a zero means both texts ended together. When one ends earlier its zero
    // is the smaller unit, and "ab" orders before "abc".
    if (x == 0) return 0;
  }
}

int wcsCompareNoCaseN(const char16_t* a, const char16_t* b, size_t n) {
  // A count of 0 gives equality even when one text is null, because this comes before the null
  // tests.
  if (a == b || n == 0) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = libLowerUnit(a[i]);
    const char16_t y = libLowerUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

int compareWideBuffers(const char16_t* a, size_t lengthA, const char16_t* b, size_t lengthB) {
  const size_t n = lengthA < lengthB ? lengthA : lengthB;
  if (n == 0 || a == nullptr || b == nullptr) return 0;
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

int32_t wcsToInt(const char16_t* text) {
  if (text == nullptr) return 0;
  while (*text != 0 && std::iswspace(static_cast<wint_t>(*text))) ++text;
  bool negative = false;
  if (*text == u'-' || *text == u'+') negative = (*text++ == u'-');
  uint32_t value = 0;
  // Unsigned arithmetic makes overflow wrap instead of being undefined: "4294967297" gives 1, and
  // "2147483648" gives -2147483648.
  for (; *text >= u'0' && *text <= u'9'; ++text) value = value * 10u + static_cast<uint32_t>(*text - u'0');
  return static_cast<int32_t>(negative ? 0u - value : value);
}

char16_t* wcsToLower(char16_t* text) {
  if (text == nullptr) return nullptr;
  for (char16_t* p = text; *p != 0; ++p) *p = asciiLowerUnit(*p);
  return text;
}

const char16_t* wcsFind(const char16_t* haystack, const char16_t* needle) {
  return foldedSearch(haystack, needle, [](char16_t u) { return u; });
}

char16_t* wcsFindNoCase(const char16_t* haystack, const char16_t* needle) {
  // Haystack units are folded as they are read, so the haystack itself is neither copied nor
  // changed.
  return const_cast<char16_t*>(foldedSearch(haystack, needle, asciiLowerUnit));
}

char16_t* wcsTokenize(char16_t* text, const char16_t* delimiters, char16_t** context) {
  if (context == nullptr || delimiters == nullptr) return nullptr;
  char16_t* p = text != nullptr ? text : *context;
  if (p == nullptr) return nullptr;
  while (*p != 0 && isWideDelimiter(*p, delimiters)) ++p;
  if (*p == 0) {
    *context = nullptr;
    return nullptr;
  }
  // The zero test is what stops this scan, since isWideDelimiter answers false for the terminator.
  char16_t* end = p;
  while (*end != 0 && !isWideDelimiter(*end, delimiters)) ++end;
  if (*end != 0) {
    *end = 0;
    *context = end + 1;
  } else {
    *context = end;
  }
  return p;
}

char16_t* wcsistr(const char16_t* haystack, const char16_t* needle) {
  // Follows the C library's current locale, so letters outside ASCII may match here where
  // wcsFindNoCase keeps them distinct.
  return const_cast<char16_t*>(foldedSearch(haystack, needle, libLowerUnit));
}

}  // namespace ascommon
