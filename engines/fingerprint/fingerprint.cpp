/*
 * Turns text into a short signature. Punctuation and symbols are blanked, the text is split into
 * words, each word is hashed, and the hashes are encoded either at a fixed width per word or as
 * one character for each three-word window whose sum a modulus divides. The entry points differ in
 * where the text comes from, whether suspicious words become a marker hash, and whether the
 * encoding is given or chosen to fit the length range that init sets. Cleaning, lower-casing and
 * word testing need the conversion library; splitting, hashing and encoding do not.
 */
#include "engines/fingerprint/fingerprint.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/as_services.h"
#include "common/string_conversion.h"
#include "common/utf_codecs.h"

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The bytes that end a word, tabulated at compile time. NUL is set separately because a
// string_view made from a literal stops before it.
constexpr std::array<uint8_t, 256> makeSeparators() {
  std::array<uint8_t, 256> table{};
  for (unsigned char c : std::string_view("\t\n\r !$()*+,./:;?[]^{}\"'\\`|")) table[c] = 1;
  table[0] = 1;
  return table;
}
constexpr std::array<uint8_t, 256> kSeparators = makeSeparators();

// Sorts the library's category numbers into 1 for characters that preClean blanks, 2 for the
// numbers that testWord counts, and 0 for the rest.
constexpr std::array<uint8_t, 256> makeClasses() {
  std::array<uint8_t, 256> table{};
  table[18] = 1;  // spacing marks
  for (int c = 49; c <= 55; ++c) table[c] = 1;   // punctuation
  for (int c = 65; c <= 68; ++c) table[c] = 1;   // symbols
  for (int c = 81; c <= 83; ++c) table[c] = 1;   // separators
  for (int c = 97; c <= 101; ++c) table[c] = 1;  // control, format, surrogate, private, unassigned
  for (int c = 33; c <= 35; ++c) table[c] = 2;   // numbers
  return table;
}
constexpr std::array<uint8_t, 256> kClasses = makeClasses();

// Setting bit 5 makes an upper-case ASCII letter lower-case and leaves a
// lower-case one as it is; no other value lands on 'a'..'z'.
bool isAsciiLetter(uint32_t c) { return ((c | 0x20u) - 'a') < 26u; }

void traceNoLibrary() { AS_TRACE(AS_TRACE_ERROR, "[FIPR ENGINE] GLYPHKIT Handle not found\n"); }

// A zeroed buffer of n bytes and a terminator as the string's content, to be
// finished with setLength; null when it cannot be had.
char* writeArea(ascommon::sstring& text, size_t n) { return text.resize(n + 1, 0) == 0 ? text.data() : nullptr; }

}  // namespace

void CFiprEngine::init(const SFiprConfig& config) {
  m_minCount = config.minCount;
  m_maxCount = config.maxCount;
  m_debug = config.debug;
}

bool CFiprEngine::isSeparator(uint8_t byte) { return (kSeparators[byte] & 1) != 0; }

// A number outside the table falls into class 0, so such a character is neither blanked nor
// counted as a number.
uint8_t CFiprEngine::categoryClass(int32_t category) {
  return category >= 0 && category < 256 ? kClasses[static_cast<size_t>(category)] : 0;
}

// A polynomial hash whose multiplier itself changes after each byte, all modulo 2^32. The cast to
// uint8_t keeps the result independent of whether char is signed. An empty word gives 0 and "a"
// gives 97.
uint32_t CFiprEngine::wordHash(const char* word, size_t length) {
  uint32_t h = 0, a = 63689;
  for (size_t i = 0; i < length; ++i) {
    h = h * a + static_cast<uint8_t>(word[i]);
    a *= 378551u;
  }
  // With 30 bits kept, the sum of three hashes stays below 2^32, so the rolling windows add up
  // without wrapping.
  return h & 0x3FFFFFFFu;
}

// Overwrites each blanked character in place with as many spaces as it has bytes, so length and
// offsets hold. On an error code the part before the failing character is already cleaned and the
// rest is as it was; the callers here ignore the code and go on with that text.
int32_t CFiprEngine::preClean(ascommon::sstring& text) const {
  if (!m_pConversion) {
    traceNoLibrary();
    return -52;
  }
  char* data = text.data();
  const size_t length = text.length();
  // A blanked run is counted when a kept character follows it, so blanks at the end of the text do
  // not count. One run beyond kMaxBlankedRuns cuts the text, which still returns 0.
  uint64_t runs = 0;
  bool inBlankedRun = false;
  // What becomes of the ASCII characters met, the library asked once each.
  enum : uint8_t { kAsciiUnknown, kAsciiKept, kAsciiBlanked };
  uint8_t ascii[0x80] = {};
  for (size_t i = 0; i < length;) {
    uint8_t size = 1;
    const auto lead = static_cast<uint8_t>(data[i]);
    if (isAsciiLetter(lead)) {
      // Letters are kept without asking the library: a run of them at once.
      if (inBlankedRun) {
        inBlankedRun = false;
        if (++runs > kMaxBlankedRuns) {
          text.setLength(i);
          return 0;
        }
      }
      for (++i; i < length && isAsciiLetter(static_cast<uint8_t>(data[i]));) ++i;
      continue;
    }
    bool blanked = false;
    if (lead < 0x80) {
      if (ascii[lead] == kAsciiUnknown) {
        const int32_t category = m_pConversion->getUnicodeCategory(lead);
        if (category < 0) {
          traceNoLibrary();
          return -50;
        }
        ascii[lead] = category > 0 && categoryClass(category) == 1 ? kAsciiBlanked : kAsciiKept;
      }
      blanked = ascii[lead] == kAsciiBlanked;
    } else {
      const uint32_t cp = ascommon::utf8DecodeCodePoint(data + i, length - i, &size);
      if (size == 0) return -50;
      if (!isAsciiLetter(cp)) {
        const int32_t category = m_pConversion->getUnicodeCategory(cp);
        if (category < 0) {
          traceNoLibrary();
          return -50;
        }
        blanked = category > 0 && categoryClass(category) == 1;
      }
    }
    if (blanked) {
      if (size == 1)
        data[i] = ' ';
      else
        std::memset(data + i, ' ', size);
      inBlankedRun = true;
    } else if (inBlankedRun) {
      inBlankedRun = false;
      if (++runs > kMaxBlankedRuns) {
        // Cut at the end of this character less one byte: just before it
        // when it is a single byte.
        text.setLength(i + size - 1);
        return 0;
      }
    }
    i += size;
  }
  return 0;
}

// Words of 1 to 26 bytes between separators; a 27th byte ends the word and
// belongs to none.
template <typename Visit>
void CFiprEngine::splitInto(const ascommon::sstring& text, Visit visit) const {
  const char* data = text.c_str();
  const size_t length = text.length();
  size_t i = 0;
  for (;;) {
    while (i < length && isSeparator(static_cast<uint8_t>(data[i]))) ++i;
    if (i == length) return;
    const size_t start = i;
    // The limit can cut a long word in pieces: 30 letters give a word of 26, lose the 27th, and
    // the last 3 form a word of their own.
    const size_t end = std::min(length, start + kMaxWordBytes);
    while (i < end && !isSeparator(static_cast<uint8_t>(data[i]))) ++i;
    const size_t size = i - start;
    // The byte that ended the word (a separator or a 27th byte) is passed.
    if (i < length) ++i;
    // A visitor returning false stops the split. The pointer it gets leads into the text and is
    // not terminated, so it holds only with the size and while the text is unchanged.
    if (!visit(data + start, size) || i >= length) return;
  }
}

int32_t CFiprEngine::hashWords(const ascommon::sstring& text, Hashes& hashes, SFiprSignature* out) const {
  hashes.clear();
  if (text.empty()) return -801;
  // preClean writes in place, so it works on a copy and the caller's text stays as it is.
  ascommon::sstring clean(text.c_str(), text.length());
  if (clean.getLastError() != 0) return -2;
  preClean(clean);  // the words are taken from as much as was cleaned
  return hashCleanWords(clean, hashes, out);
}

int32_t CFiprEngine::hashCleanWords(const ascommon::sstring& clean, Hashes& hashes, SFiprSignature* out) const {
  hashes.clear();
  try {
    // A guess of one word in five bytes; a text of shorter words merely makes the vector grow.
    hashes.reserve(clean.length() / 5 + 1);
    bool first = true;
    splitInto(clean, [&](const char* word, size_t size) {
      // The debug text is appended to whatever out already holds; the words are the cleaned ones,
      // with one space between them.
      if (m_debug == 1 && out) {
        if (!first) out->text.append(" ", 1);
        out->text.append(word, size);
      }
      first = false;
      hashes.push_back(wordHash(word, size));
      return true;
    });
  } catch (const std::bad_alloc&) {
    // All or nothing: a partial list would be encoded as if it were a shorter text.
    hashes.clear();
    return -2;
  }
  // A text without a single word ends with the same code as an allocation failure.
  if (hashes.empty()) return -2;
  return 0;
}

// Decides whether a word looks unusual. One pass over its characters collects the longest repeat,
// the numbers, the multi-byte characters and the switches into and out of numbers; then a chain of
// tests decides, the first match winning. stripped receives the word without its numbers. Either
// output may be null. After an error flagged is false, but stripped can hold the part read so far.
int32_t CFiprEngine::testWord(const char* word, size_t length, std::string* stripped, bool* flagged) const {
  if (flagged) *flagged = false;
  if (stripped) stripped->clear();
  if (!m_pConversion) {
    traceNoLibrary();
    return -52;
  }
  // A null word counts as empty, and an empty word ends up marked, since class2 == chars holds at
  // 0.
  if (!word) length = 0;
  uint64_t chars = 0, class2 = 0, transitions = 0, maxRun = 0, run = 0, multibyte = 0;
  int32_t previousCategory = 0;
  uint8_t previousClass = 0;
  uint32_t previousCp = 0;
  for (size_t i = 0; i < length;) {
    uint8_t size = 0;
    const uint32_t cp = ascommon::utf8DecodeCodePoint(word + i, length - i, &size);
    if (size == 0) return -50;
    const int32_t category = m_pConversion->getUnicodeCategory(cp);
    if (category < 0) {
      traceNoLibrary();
      return -50;
    }
    const uint8_t cls = categoryClass(category);
    if (chars == 0) {  // the first character is compared with itself
      previousCategory = category;
      previousClass = cls;
      previousCp = cp;
    }
    run = chars > 0 && cp == previousCp ? run + 1 : 1;
    maxRun = std::max(maxRun, run);
    // Four-byte characters are left out of this count, so they do not help a word past the
    // multibyte tests below.
    if (size == 2 || size == 3) ++multibyte;
    if (cls == 2) {
      ++class2;
      // Entering the number class counts, and so does a change between two number categories
      // inside it. Leaving it is counted in the other branch, so "ab12cd" has two switches.
      if (category != previousCategory) ++transitions;
    } else {
      if (previousClass == 2) ++transitions;
      if (stripped) stripped->append(word + i, size);
    }
    previousCategory = category;
    previousClass = cls;
    previousCp = cp;
    ++chars;
    i += size;
  }
  bool marked;
  // The order of the tests matters. "aaaab" is marked for its run of 4, but "aaaa" is not, being
  // nothing but the run. A single number marks "abcde1", and numbers making up half the word or
  // more mark "ab12". "abcdef12" has one switch and would need 17 characters, "ab12cdef" has two
  // and would need 20, and "abc1de2fg" is marked for having more than two.
  if (chars == kMaxWordBytes && class2 == 0 && multibyte == 0)
    marked = true;
  else if (chars > maxRun && maxRun > 3)
    marked = true;
  else if (multibyte > class2)
    marked = false;
  else if (class2 == 1 || class2 == chars || class2 >= chars - class2)
    marked = true;
  else if (class2 > 0 && (chars == 2 || chars == 3))
    marked = true;
  else if (transitions == 0)
    marked = false;
  else if (transitions == 1)
    marked = chars >= 17;
  else if (transitions == 2)
    marked = chars >= 20;
  else
    marked = true;
  if (flagged) *flagged = marked;
  return 0;
}

// The counterpart of hashWords that puts one common hash in place of flagged words and drops the
// numbers from the others, so that texts differing only in such parts come out alike. Each word
// still yields exactly one hash, in text order. A text without words gives -850.
int32_t CFiprEngine::hashWordsMarked(const ascommon::sstring& text, Hashes& hashes) const {
  hashes.clear();
  if (text.empty()) return -801;
  // Without the library no word can be tested: nothing to mark by.
  if (!m_pConversion) {
    traceNoLibrary();
    return -52;
  }
  ascommon::sstring clean(text.c_str(), text.length());
  if (clean.getLastError() != 0) return -2;
  preClean(clean);  // the words are taken from as much as was cleaned
  struct Word {
    // Points into clean, which therefore has to stay unchanged until the last word is hashed.
    const char* start;
    size_t length;
  };
  // Worked out once, on the first call that gets this far; the initialisation of a local static is
  // thread-safe.
  static const uint32_t kMarkerHash = wordHash(kMarkerWord, std::strlen(kMarkerWord));
  try {
    std::vector<Word> found;
    found.reserve(clean.length() / 5 + 1);
    splitInto(clean, [&](const char* word, size_t size) {
      found.push_back({word, size});
      return true;
    });
    if (found.empty()) return -850;
    hashes.reserve(found.size());
    // The test below is marked <= limit, so one word more than a tenth can be replaced: 25 words
    // give a limit of 2 and at most 3 markers. Only a text of a single word can therefore end up
    // as nothing but markers.
    const uint64_t limit = found.size() / 10;  // a tenth of the words, rounded down
    uint64_t marked = 0;
    std::string stripped;
    for (const Word& word : found) {
      bool flagged = false;
      if (testWord(word.start, word.length, &stripped, &flagged) != 0) {
        // A word that could not be tested is hashed whole: with stripped emptied it reaches the
        // last branch.
        flagged = false;
        stripped.clear();
      }
      if (flagged && marked <= limit) {
        hashes.push_back(kMarkerHash);
        ++marked;
      } else if (!stripped.empty()) {
        // "item12" and "item34" both hash as "item" here. Flagged words beyond the limit come this
        // way too.
        hashes.push_back(wordHash(stripped.data(), stripped.size()));
      } else {
        // Also the way for a word made only of numbers once the limit is used up, as stripping
        // leaves nothing of it.
        hashes.push_back(wordHash(word.start, word.length));
      }
    }
    // Nothing but markers says nothing: the words themselves then.
    if (marked == found.size())
      for (size_t i = 0; i < found.size(); ++i) hashes[i] = wordHash(found[i].start, found[i].length);
  } catch (const std::bad_alloc&) {
    hashes.clear();
    return -2;
  }
  return 0;
}

void CFiprEngine::hashWordList(const WordList& words, Hashes& hashes) {
  hashes.clear();
  hashes.reserve(words.getSize());
  for (const ascommon::sstring& word : words) hashes.push_back(wordHash(word.c_str(), word.length()));
}

// Writes 1, 2, 4 or 8 characters for each hash in modes 10, 11, 12 and 13, replacing the old
// signature. Any other mode is refused before out is touched, and out->mode is set only once the
// signature is complete.
int32_t CFiprEngine::encodeFixed(const Hashes& hashes, uint32_t mode, SFiprSignature* out) {
  if (mode < 10 || mode > 13) return -3;
  static constexpr size_t kWidth[] = {1, 2, 4, 8};
  char* chars = writeArea(out->signature, hashes.size() * kWidth[mode - 10]);
  if (!chars) return -2;
  size_t n = 0;
  for (uint32_t h : hashes) {
    switch (mode) {
      case 10:
        // The low six bits alone: hash 97 leaves 33, which is 'h'.
        chars[n++] = kBase64[h & 63];
        break;
      case 11:
        // Bits 16 to 21, then bits 0 to 5: hash 97 gives "Ah".
        chars[n++] = kBase64[(h >> 16) & 63];
        chars[n++] = kBase64[h & 63];
        break;
      case 12:
        // The low six bits of each byte, from the highest byte down, so two bits of every byte are
        // left out: hash 97 gives "AAAh".
        for (int k : {24, 16, 8, 0}) chars[n++] = kBase64[(h >> k) & 63];
        break;
      default:
        // Hexadecimal with the letters 'A' to 'P'.
        chars[n++] = kBase64[h >> 28];
        for (int k : {24, 20, 16, 12, 8, 4, 0}) chars[n++] = kBase64[(h >> k) & 15];
        break;
    }
  }
  out->signature.setLength(n);
  out->mode = mode;
  return 0;
}

void CFiprEngine::encodeRolling(uint32_t modulus, const Hashes& hashes, SFiprSignature* out) {
  encodeRolling(modulus, hashes, out, countRollingMultiples(hashes, modulus));
}

// count must be what countRollingMultiples finds for the same hashes and modulus: it sizes the
// buffer, and the loop does not check the room again. With fewer than three hashes, a modulus of 0
// or no memory, out stays without a new mode.
void CFiprEngine::encodeRolling(uint32_t modulus, const Hashes& hashes, SFiprSignature* out, uint64_t count) {
  if (hashes.size() < 3 || modulus == 0) return;
  char* chars = writeArea(out->signature, static_cast<size_t>(count));
  if (!chars) return;
  size_t n = 0;
  for (size_t i = 2; i < hashes.size(); ++i) {
    // Windows overlap by two words, so replacing one word touches at most three sums. Hashes 1, 2,
    // 3, 4 with modulus 3 give the sums 6 and 9, both multiples, and the signature "GJ".
    const uint32_t sum = hashes[i - 2] + hashes[i - 1] + hashes[i];
    if (sum % modulus == 0) chars[n++] = kBase64[sum & 63];
  }
  out->signature.setLength(n);
  out->mode = modulus;
}

uint64_t CFiprEngine::countRollingMultiples(const Hashes& hashes, uint32_t modulus) {
  if (modulus == 0) return 0;
  uint64_t count = 0;
  for (size_t i = 2; i < hashes.size(); ++i)
    if ((hashes[i - 2] + hashes[i - 1] + hashes[i]) % modulus == 0) ++count;
  return count;
}

// Counts for the moduli 2 to 6 in one pass. Entry m - 2 belongs to modulus m, an offset that
// chooseModulus and encodeAdaptive both rely on.
void CFiprEngine::countRollingMultiples(const Hashes& hashes, RollingCounts& counts) {
  counts = {};
  // Constant divisors: each test is a multiplication, not a division.
  for (size_t i = 2; i < hashes.size(); ++i) {
    // Has to be the same sum as in encodeRolling, or the counts would not match the characters
    // written there.
    const uint32_t sum = hashes[i - 2] + hashes[i - 1] + hashes[i];
    counts[0] += sum % 2 == 0;
    counts[1] += sum % 3 == 0;
    counts[2] += sum % 4 == 0;
    counts[3] += sum % 5 == 0;
    counts[4] += sum % 6 == 0;
  }
}

// Takes the first modulus from 2 to 5 whose count, which is also the signature's length, lies in
// the configured range. With a range of 10 to 50, counts of 60 for 2 and 40 for 3 choose 3.
uint32_t CFiprEngine::chooseModulus(const RollingCounts& counts) const {
  for (uint32_t m = 2; m <= 5; ++m) {
    const uint64_t count = counts[m - 2];
    if (count >= m_minCount && count <= m_maxCount) return m;
  }
  // The last resort has no upper bound, and its count must exceed the minimum, not just reach it.
  // Where postProcess follows, it cuts a signature that is too long.
  return counts[4] > m_minCount ? 6 : 0;
}

uint32_t CFiprEngine::chooseModulus(const Hashes& hashes) const {
  RollingCounts counts;
  countRollingMultiples(hashes, counts);
  return chooseModulus(counts);
}

// Tries the widest encoding first, to keep as much of each hash as the range allows. For 50 to 200
// characters, 30 words would take 240 in mode 13, which is too many, and 120 in mode 12, which is
// chosen. 0 means that no fixed width fits.
uint32_t CFiprEngine::chooseMode(uint64_t count) const {
  static constexpr uint32_t kModes[] = {13, 12, 11, 10};
  static constexpr uint64_t kWidth[] = {8, 4, 2, 1};
  for (int i = 0; i < 4; ++i) {
    const uint64_t chars = count * kWidth[i];
    if (chars >= m_minCount && chars <= m_maxCount) return kModes[i];
  }
  return 0;
}

// Prefers a fixed width, which keeps something of every word, and turns to rolling sums when none
// fits. When no modulus fits either, the result is -3 and out is left as it was.
int32_t CFiprEngine::encodeAdaptive(const Hashes& hashes, SFiprSignature* out) const {
  const uint32_t mode = chooseMode(hashes.size());
  if (mode != 0) return encodeFixed(hashes, mode, out);
  // The counts that choose the modulus size its signature too.
  RollingCounts counts;
  countRollingMultiples(hashes, counts);
  const uint32_t modulus = chooseModulus(counts);
  if (modulus == 0) return -3;
  encodeRolling(modulus, hashes, out, counts[modulus - 2]);
  return 0;
}

int32_t CFiprEngine::encodeWithMode(const Hashes& hashes, uint32_t mode, SFiprSignature* out) const {
  if (mode >= 10 && mode <= 13) return encodeFixed(hashes, mode, out);
  // A modulus of 0 divides nothing: nothing is encoded.
  if (mode == 0) return -3;
  // Any other mode is itself the modulus: 7 keeps the windows whose sum 7 divides. The result is 0
  // even when there are too few hashes for a window.
  encodeRolling(mode, hashes, out);
  return 0;
}

// Runs after the encoding, because it goes by out->mode. It cuts the signature to the maximum
// length, and unless the mode is a fixed width it also fills out->buffer with one character per
// hash, up to kMaxBufferChars.
void CFiprEngine::postProcess(const Hashes& hashes, SFiprSignature* out) const {
  if (out->signature.length() > m_maxCount) out->signature.setLength(static_cast<size_t>(m_maxCount));
  if (out->mode >= 10 && out->mode <= 13) return;
  // Encoding into a separate object keeps the signature and mode of out from being overwritten.
  SFiprSignature single;
  const size_t keep = hashes.size() < kMaxBufferChars ? hashes.size() : kMaxBufferChars;
  encodeFixed(Hashes(hashes.begin(), hashes.begin() + static_cast<std::ptrdiff_t>(keep)), 10, &single);
  out->buffer = single.signature;
}

int32_t CFiprEngine::lowerText(const ascommon::sstring& text, ascommon::sstring& lower) const {
  if (!m_pConversion) {
    traceNoLibrary();
    return -52;
  }
  const size_t length = text.length();
  // Lower-cased text can be longer than the text (U+023A takes 2 bytes, its
  // lower-case form 3): room for the longest form, half as long again.
  const size_t room = length + length / 2 + 100;
  char* area = writeArea(lower, room);
  if (!area) return -2;
  size_t written = 0;
  const int32_t lowered = m_pConversion->tolowerUTF8(text.c_str() ? text.c_str() : "", length, area, room, &written);
  if (lowered != 0) return lowered;
  // The reported length is capped so that it cannot pass the end of the buffer.
  lower.setLength(written < room ? written : room);
  return 0;
}

// Lower-cases first, so texts differing only in case get the same hashes, unlike in
// fingerprintRaw. A null mode means 13. The return value covers the steps up to the hashing; the
// encoder's own code is not passed on.
int32_t CFiprEngine::fingerprintText(const ascommon::sstring& text, const uint32_t* mode, SFiprSignature* out) const {
  if (!out) return -1;
  ascommon::sstring lower;
  int32_t result = lowerText(text, lower);
  if (result != 0) return result;
  Hashes hashes;
  result = hashWords(lower, hashes, out);
  if (result != 0) return result;
  out->count = hashes.size();
  encodeWithMode(hashes, mode ? *mode : 13, out);
  return 0;
}

int32_t CFiprEngine::fingerprintTextMarked(const ascommon::sstring& text, const uint32_t* mode,
                                           SFiprSignature* out) const {
  if (!out) return -1;
  ascommon::sstring lower;
  int32_t result = lowerText(text, lower);
  if (result != 0) return result;
  Hashes hashes;
  result = hashWordsMarked(lower, hashes);
  if (result != 0) return result;
  out->count = hashes.size();
  encodeWithMode(hashes, mode ? *mode : 13, out);
  return 0;
}

// Differs from fingerprintMessage in the last argument to buildText and in hashing through
// hashWordsMarked, which can also return -850.
int32_t CFiprEngine::fingerprintMessageMarked(nsEmlComponents::HeaderMap* headers,
                                              nsBreakerStructs::CPartsContainer* parts, WordList* words,
                                              SFiprSignature* out) const {
  if (!out) return -1;
  ascommon::sstring text;
  int32_t result = buildText(headers, parts, &text, words, true);
  if (result != 0) return result;
  Hashes hashes;
  result = hashWordsMarked(text, hashes);
  if (result != 0) return result;
  out->count = hashes.size();
  encodeAdaptive(hashes, out);  // as fingerprintMessage: the buffer stands in
  postProcess(hashes, out);
  return 0;
}

// Hashes the text without lower-casing it and returns the encoder's code, so -3 tells the caller
// that no encoding fits. postProcess is not called: the signature is not cut and the buffer not
// filled.
int32_t CFiprEngine::fingerprintRaw(const ascommon::sstring& text, SFiprSignature* out) const {
  if (!out) return -1;
  Hashes hashes;
  const int32_t result = hashWords(text, hashes, out);
  if (result != 0) return result;
  out->count = hashes.size();
  return encodeAdaptive(hashes, out);
}

int32_t CFiprEngine::fingerprintRawMarked(const ascommon::sstring& text, SFiprSignature* out) const {
  if (!out) return -1;
  Hashes hashes;
  const int32_t result = hashWordsMarked(text, hashes);
  if (result != 0) return result;
  out->count = hashes.size();
  return encodeAdaptive(hashes, out);
}

int32_t CFiprEngine::fingerprintRawFixed(const ascommon::sstring& text, uint32_t mode, SFiprSignature* out) const {
  if (!out) return -1;
  Hashes hashes;
  const int32_t result = hashWords(text, hashes, out);
  if (result != 0) return result;
  out->count = hashes.size();
  return encodeWithMode(hashes, mode, out);
}

int32_t CFiprEngine::fingerprintRawMarkedFixed(const ascommon::sstring& text, uint32_t mode,
                                               SFiprSignature* out) const {
  if (!out) return -1;
  Hashes hashes;
  const int32_t result = hashWordsMarked(text, hashes);
  if (result != 0) return result;
  out->count = hashes.size();
  return encodeWithMode(hashes, mode, out);
}

int32_t CFiprEngine::fingerprintMessage(nsEmlComponents::HeaderMap* headers, nsBreakerStructs::CPartsContainer* parts,
                                        WordList* words, SFiprSignature* out) const {
  if (!out) return -1;
  ascommon::sstring text;
  const int32_t result = buildText(headers, parts, &text, words, false);
  return result != 0 ? result : fingerprintMessageText(text, out);
}

int32_t CFiprEngine::fingerprintMessageText(const ascommon::sstring& text, SFiprSignature* out) const {
  if (!out) return -1;
  Hashes hashes;
  const int32_t result = hashWords(text, hashes, out);
  if (result != 0) return result;
  encodeMessageHashes(hashes, out);
  return 0;
}

// Expects text that has been through preClean, as cleanCopy delivers it. The two together give the
// signature of fingerprintMessageText, and the same cleaned copy can serve the word splitting too.
int32_t CFiprEngine::fingerprintCleanText(const ascommon::sstring& clean, SFiprSignature* out) const {
  if (!out) return -1;
  Hashes hashes;
  const int32_t result = hashCleanWords(clean, hashes, out);
  if (result != 0) return result;
  encodeMessageHashes(hashes, out);
  return 0;
}

int32_t CFiprEngine::splitWords(const ascommon::sstring& text, WordList* words, uint8_t normalise) const {
  // An empty text takes precedence over a missing list.
  if (!words) return text.empty() ? -801 : -1;
  ascommon::sstring clean;
  const int32_t result = cleanCopy(text, clean);
  return result != 0 ? result : splitCleanWords(clean, words, normalise);
}

int32_t CFiprEngine::splitWordsNormalized(const ascommon::sstring& text, WordList* words) const {
  return splitWords(text, words, 1);
}

int32_t CFiprEngine::cleanCopy(const ascommon::sstring& text, ascommon::sstring& clean) const {
  if (text.empty()) return -801;
  clean = ascommon::sstring(text.c_str(), text.length());  // up to a NUL, as every copy here
  if (clean.getLastError() != 0) return -2;
  preClean(clean);
  return 0;
}

// Returns a pointer to one of its two reference arguments, so both must outlive its use.
// Normalising is best effort: without the library, the buffer or a successful call, the words come
// from clean instead.
const ascommon::sstring* CFiprEngine::wordSource(const ascommon::sstring& clean, uint8_t normalise,
                                                 ascommon::sstring& normal) const {
  if (normalise == 1 && m_pConversion && !clean.empty()) {
    const size_t room = 2 * clean.length() + 1;
    size_t written = 0;
    char* area = writeArea(normal, room);
    if (area && m_pConversion->visualNormalizationUTF8_v2(clean.c_str(), clean.length(), area, room, &written) == 0) {
      normal.setLength(written < room ? written : room);
      normal.UTF8_tolower(true);
      return &normal;
    }
  }
  return &clean;
}

int32_t CFiprEngine::splitCleanWords(const ascommon::sstring& clean, WordList* words, uint8_t normalise) const {
  if (!words) return -1;
  ascommon::sstring normal;
  return splitSourceWords(*wordSource(clean, normalise, normal), words);
}

// Delivers the words and their hashes from one source text. The return value concerns the words
// and hashesResult the hashes; the latter is set on every path, also when words is null, and so
// must not be null itself.
int32_t CFiprEngine::splitCleanWordsAndHashes(const ascommon::sstring& clean, WordList* words, Hashes& hashes,
                                              int32_t* hashesResult, uint8_t normalise) const {
  hashes.clear();
  ascommon::sstring normal;
  const ascommon::sstring* split = wordSource(clean, normalise, normal);
  if (!words) {
    *hashesResult = splitSourceHashes(*split, hashes);
    return -1;
  }
  return splitSourceWords(*split, words, &hashes, hashesResult);
}

int32_t CFiprEngine::splitSourceWords(const ascommon::sstring& source, WordList* words, Hashes* hashes,
                                      int32_t* hashesResult) const {
  // The words are found first, so that the list grows once and each word
  // is written into its own slot (no separator byte, NUL included, is in a
  // word: the copy is the one the string constructor would make). The
  // hashes are those of the same words: splitSourceHashes stops at the
  // same count.
  struct Span {
    size_t start;
    size_t size;
  };
  std::vector<Span> spans;
  const char* base = source.c_str();
  try {
    spans.reserve(std::min<size_t>(source.length() / 2 + 1, kMaxWords));
    splitInto(source, [&](const char* word, size_t size) {
      spans.push_back({static_cast<size_t>(word - base), size});
      // The word that reaches kMaxWords is kept, and the split stops after it.
      return spans.size() < kMaxWords;
    });
  } catch (const std::bad_alloc&) {
    // An empty list sends both the hashes and the words to their slower paths below.
    spans.clear();
  }
  if (hashes) {
    if (spans.empty()) {
      // No words, or no room to note them: split again for the hashes.
      *hashesResult = splitSourceHashes(source, *hashes);
    } else {
      try {
        hashes->reserve(spans.size());
        for (const Span& span : spans) hashes->push_back(wordHash(base + span.start, span.size));
        *hashesResult = 0;
      } catch (const std::bad_alloc&) {
        hashes->clear();
        *hashesResult = -2;
      }
    }
  }
  // New words go behind those already in the list.
  const uint64_t first = words->getSize();
  if (!spans.empty() && words->setSize(first + spans.size(), true) == 0) {
    ascommon::sstring* slot = words->getData() + first;
    // A word that cannot be copied stays empty, as an added one would.
    for (const Span& span : spans) (slot++)->assign(base + span.start, span.size);
    return 0;
  }
  // Reached when there are no words, when they could not be noted, or when the list could not grow
  // in one step. The words are then added one by one, and a dropped word still counts towards the
  // limit.
  uint64_t taken = 0;
  splitInto(source, [&](const char* word, size_t size) {
    words->add(ascommon::sstring(word, size));  // a word that cannot be appended is dropped
    return ++taken < kMaxWords;
  });
  return 0;
}

int32_t CFiprEngine::splitCleanHashes(const ascommon::sstring& clean, Hashes& hashes, uint8_t normalise) const {
  hashes.clear();
  ascommon::sstring normal;
  return splitSourceHashes(*wordSource(clean, normalise, normal), hashes);
}

// Stops at kMaxWords, unlike hashCleanWords, and a text without words is no error here: the result
// is 0 with an empty list.
int32_t CFiprEngine::splitSourceHashes(const ascommon::sstring& split, Hashes& hashes) const {
  try {
    hashes.reserve(split.length() / 5 + 1);
    splitInto(split, [&](const char* word, size_t size) {
      hashes.push_back(wordHash(word, size));
      return hashes.size() < kMaxWords;
    });
  } catch (const std::bad_alloc&) {
    hashes.clear();
    return -2;
  }
  return 0;
}

int32_t CFiprEngine::fingerprintWords(const WordList* words, SFiprSignature* out) const {
  if (!out) return -1;
  Hashes hashes;
  // A null list is treated as an empty one.
  if (words) hashWordList(*words, hashes);
  return fingerprintHashes(hashes, out);
}

// out should be fresh: when nothing fits, encodeAdaptive leaves out->mode as it was, and
// postProcess decides by that mode whether to fill the buffer. Post-processing runs in either
// case, yet the encoder's code is what the caller gets.
int32_t CFiprEngine::fingerprintHashes(const Hashes& hashes, SFiprSignature* out) const {
  if (!out) return -1;
  out->count = hashes.size();
  out->version = "3";
  const int32_t result = encodeAdaptive(hashes, out);
  postProcess(hashes, out);
  return result;
}

// The common end of the unmarked message paths. It returns nothing, so a caller learns from
// out->mode whether a signature was encoded.
void CFiprEngine::encodeMessageHashes(const Hashes& hashes, SFiprSignature* out) const {
  out->count = hashes.size();
  encodeAdaptive(hashes, out);  // nothing fitting leaves mode 0 and the buffer below
  postProcess(hashes, out);
}
