// The classifier's tokenizer: a character-class table over bytes, the
// tokens it hands to the detectors and the stop-word test.
//
// Contract:
// - Classes: 1 letter ('A'-'Z', 'a'-'z' and every byte from 0x80 up, so UTF-8
//   letters, zero-width joiners and Cyrillic stay inside a word), 3 digit,
//   4 separator (NUL, blanks, controls tab/LF/CR and most punctuation),
//   5 dollar, 0 other ('#', '%', '&', the other controls, DEL).
// - A token is a run of one class; letters and digits together make one
//   mixed token (kind 2). The text's end (and any NUL) ends the last word.
// - The table and the stop-word list are constants built at load, so no
//   first-use guard is needed; reading them is safe from any thread.
// - Work: one pass over the bytes; a stop-word test is O(log 170).
#pragma once

#include <cstdint>

#include "common/sstring.h"

enum EClassifierTokenKind : uint32_t {
  kTokenOther = 0,
  kTokenLetters = 1,
  kTokenMixed = 2,
  kTokenDigits = 3,
  kTokenSeparators = 4,
  kTokenDollars = 5,
  kTokenEnd = 6,
};

struct CClassifierToken {
  const char* start = nullptr;
  uint64_t length = 0;
  const char* reserved1 = nullptr;
  const char* reserved2 = nullptr;
  uint32_t reserved3 = 0;
  uint32_t kind = kTokenOther;
  bool stopWord = false;
};

class CStopWordList {
 public:
  const ascommon::sstring* words;
  uint64_t count;
};

// The process-wide stop-word list (the 170 built-in words).
const CStopWordList* getStopWordList();
// The character class of one byte.
uint32_t classifierCharClass(unsigned char byte);
// Binary search of the stop words, bytes compared unsigned.
bool isStopWord(const char* start, uint64_t length);
// Binary search of (bytes, length) in count sorted words, bytes compared
// unsigned as ascommon::sstring::compare does; index receives the position.
bool findInWordList(const ascommon::sstring* words, uint64_t count, const char* bytes, uint64_t length,
                    uint64_t* index);

// Calls sink(token) for every token of the text and then once for the end
// marker, stopping after maxWords words (kinds 1 and 2); an empty text gives
// no token at all. Answers the number of words read.
template <typename Sink>
uint64_t tokenizeClassifierText(const char* text, uint64_t length, uint64_t maxWords, Sink&& sink) {
  uint64_t words = 0;
  if (!text || length == 0) return 0;
  {
    const char* start = text;
    uint64_t tokenLength = 0;
    uint32_t previous = 0;
    bool mixed = false;
    // The byte after the last is the terminator: a separator.
    for (uint64_t i = 0; i <= length; ++i) {
      const uint32_t cls = i < length ? classifierCharClass(static_cast<unsigned char>(text[i])) : 4u;
      if (cls == previous) {
        ++tokenLength;
        continue;
      }
      if ((previous == 1 && cls == 3) || (previous == 3 && cls == 1)) {
        ++tokenLength;
        mixed = true;
        continue;
      }
      CClassifierToken token;
      token.start = start;
      token.length = tokenLength;
      token.kind = mixed ? kTokenMixed : previous;
      if (token.kind != kTokenOther && token.kind != kTokenSeparators)
        token.stopWord = isStopWord(start, tokenLength);
      sink(token);
      if (token.kind == kTokenLetters || token.kind == kTokenMixed) {
        if (++words >= maxWords) break;
      }
      start = text + i;
      tokenLength = 1;
      previous = cls;
      mixed = false;
    }
  }
  CClassifierToken end;
  end.kind = kTokenEnd;
  sink(end);
  return words;
}
