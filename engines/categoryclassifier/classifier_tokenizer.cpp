/*
 * Supplies the byte classes that drive the tokenizer template and the binary search used for both
 * stop words and tree vocabularies. Both read constant tables and keep no state between calls. The
 * search works only on lists sorted by unsigned byte value.
 */
#include "engines/categoryclassifier/classifier_tokenizer.h"

#include <array>
#include <string_view>

#include "engines/categoryclassifier/classifier_words.h"

namespace {

constexpr std::array<uint8_t, 128> buildClasses() {
  // Starts at zero, so a byte not named below stays in class 0.
  std::array<uint8_t, 128> table{};
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = 1;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = 1;
  for (int c = '0'; c <= '9'; ++c) table[c] = 3;
  // NUL is listed here because the string_view below, made from a literal, would stop at it.
  for (unsigned char c : {'\0', '\t', '\n', '\r', ' ', '"', '`', '|', '@'}) table[c] = 4;
  for (unsigned char c : std::string_view("!'()*+,-./:;<=>?[\\]^_{}~")) table[c] = 4;
  table['$'] = 5;
  return table;
}

// Built at compile time: no first-use guard, nothing to race on.
constexpr std::array<uint8_t, 128> kClasses = buildClasses();

const CStopWordList kStopWordList{categoryclassifier::kStopWords, categoryclassifier::kStopWordCount};

}  // namespace

// The table has 128 entries, so higher bytes must be answered before it is indexed.
uint32_t classifierCharClass(unsigned char byte) { return byte >= 0x80 ? 1u : kClasses[byte]; }

const CStopWordList* getStopWordList() { return &kStopWordList; }

namespace {

// Negative, 0 or positive, comparing unsigned bytes up to the ends.
int compareWordBytes(const char* a, uint64_t alength, const ascommon::sstring& word) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(word.c_str() ? word.c_str() : "");
  const uint64_t blength = word.length();
  for (uint64_t i = 0;; ++i) {
    // Past its end a word reads as 0, so a prefix sorts first: "car" against "cart" compares 0
    // with 't' at index 3 and gives -1. Two ends together compare equal and stop the loop.
    const unsigned ca = i < alength ? static_cast<unsigned char>(a[i]) : 0u;
    const unsigned cb = i < blength ? b[i] : 0u;
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

}  // namespace

bool findInWordList(const ascommon::sstring* words, uint64_t count, const char* bytes, uint64_t length,
                    uint64_t* index) {
  if (!words) return false;
  int64_t low = 0;
  // Signed, so that a count of 0 gives -1 and the loop is never entered.
  int64_t high = static_cast<int64_t>(count) - 1;
  while (low <= high && high >= 0) {
    const int64_t middle = (low + high) / 2;
    const int c = compareWordBytes(bytes, length, words[middle]);
    if (c == 0) {
      if (index) *index = static_cast<uint64_t>(middle);
      return true;
    }
    if (c < 0)
      high = middle - 1;
    else
      low = middle + 1;
  }
  return false;
}

bool isStopWord(const char* start, uint64_t length) {
  const CStopWordList* list = getStopWordList();
  return findInWordList(list->words, list->count, start, length, nullptr);
}
