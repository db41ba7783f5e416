// Text fingerprints: a text is cleaned (characters of the punctuation,
// symbol, separator, control and spacing-mark categories become blanks),
// split into words of at most 26 bytes at the separator bytes, each word
// hashed to 30 bits, and the hashes written in base64 characters with a
// density chosen so that the signature keeps a bounded length: 8, 4, 2 or
// 1 characters per hash (modes 13 to 10) while that gives 8 to 256
// characters, else one character per rolling sum of three hashes that a
// modulus of 2 to 6 divides.
//
// The message texts fingerprinted are assembled from the Subject and the
// text parts (fingerprint_message.cpp): URLs of plain text reduced to their
// hosts, tokens that hold a listed word (the recipients' and sender's
// address words) blanked.
//
// Caps: cleaning stops after 7501 blanked runs and word lists after 7501
// words; a message signature has at most 256 characters and its one-per-hash
// buffer at most 2000. Work is linear in the text, except the blanking of
// listed words: text length x words at worst.
//
// Threads: init and reset need the engine to themselves; every other
// operation only reads it and works on copies of its inputs, so any number
// of threads may call at once (the Unicode library's entries are
// re-entrant).
//
// Results: 0; -801 empty text; -2 no word or no memory; -3 no encoding fits
// or a missing part array; -50 invalid UTF-8 or a failing Unicode library;
// -52 no Unicode library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/array.h"
#include "common/bbint.h"
#include "common/host_alloc.h"
#include "common/sstring.h"
#include "engines/htmlparser/header_breaker.h"
#include "engines/urlparser/url_record.h"

namespace ascommon {
class CStringConversion;
}
namespace nsBreakerStructs {
class CPartsContainer;
}

struct SFiprSignature {
  ascommon::sstring signature;
  // All hashes again, one character each, when the signature used a
  // rolling-sum modulus (at most 2000 characters).
  ascommon::sstring buffer;
  ascommon::sstring text;  // with debug 1: the hashed words, blank-separated
  uint32_t mode = 0;       // 10-13 fixed, 2-6 a modulus, 0 nothing encoded
  uint64_t count = 0;      // word hashes
  ascommon::sstring version{"2"};
};

struct SFiprConfig {
  uint64_t minCount = 8;
  uint64_t maxCount = 256;
  int64_t debug = 0;
};

class CFiprEngine : public ascommon::CHostAllocated {
 public:
  using WordList = BBStringList;
  using Hashes = std::vector<uint32_t>;

  static constexpr size_t kMaxWordBytes = 26;
  static constexpr uint64_t kMaxWords = 7501;
  static constexpr uint64_t kMaxBlankedRuns = 7501;
  static constexpr size_t kMaxBufferChars = 2000;

  explicit CFiprEngine(ascommon::CStringConversion* conversion) : m_pConversion(conversion) {}
  void init(const SFiprConfig& config);
  // Forgets the Unicode library binding (before its owner releases it).
  void reset() { m_pConversion = nullptr; }

  // Lower-cases the text, hashes its words and encodes them with *mode
  // (10-13 fixed, else a rolling modulus). 0, or the error of the
  // lower-casing or of hashWords. Not cut to 256 characters.
  int32_t fingerprintText(const ascommon::sstring& text, const uint32_t* mode, SFiprSignature* out) const;
  // The message text of buildMessageText (Subject with headers, parts with
  // parts), words blanked, hashed and encoded adaptively; signature cut to
  // 256 characters, buffer filled when a modulus was used (or nothing fit).
  // 0, or the error of the assembly or of hashWords.
  int32_t fingerprintMessage(nsEmlComponents::HeaderMap* headers, nsBreakerStructs::CPartsContainer* parts,
                             WordList* words, SFiprSignature* out) const;
  // fingerprintMessage of a message text built already (by
  // buildMessageText): 0, or the error of hashWords.
  int32_t fingerprintMessageText(const ascommon::sstring& text, SFiprSignature* out) const;
  // fingerprintMessageText of a text whose clean (cleanCopy) is made
  // already: the same, the text not cleaned again.
  int32_t fingerprintCleanText(const ascommon::sstring& clean, SFiprSignature* out) const;
  // Appends the text's words (pre-cleaned; with normalise 1 also visually
  // normalised and lower-cased first), at most 7501. -801 empty, else 0.
  int32_t splitWords(const ascommon::sstring& text, WordList* words, uint8_t normalise) const;
  // splitWords in two steps, for a text split more than once: clean is the
  // text pre-cleaned (-801 empty, -2 no memory, else 0), then split as
  // splitWords does after its cleaning (-1 without a list, else 0).
  int32_t cleanCopy(const ascommon::sstring& text, ascommon::sstring& clean) const;
  int32_t splitCleanWords(const ascommon::sstring& clean, WordList* words, uint8_t normalise) const;
  // Hashes the words and encodes them adaptively (version "3"), cut and
  // buffered as fingerprintMessage. 0 or -3.
  int32_t fingerprintWords(const WordList* words, SFiprSignature* out) const;
  // The hashes of splitCleanWords' words (those hashWordList gives its
  // list), without the list: -2 no memory, else 0.
  int32_t splitCleanHashes(const ascommon::sstring& clean, Hashes& hashes, uint8_t normalise) const;
  // splitCleanWords (returned) and splitCleanHashes (result to
  // *hashesResult) of one clean text, normalised once for both.
  int32_t splitCleanWordsAndHashes(const ascommon::sstring& clean, WordList* words, Hashes& hashes,
                                   int32_t* hashesResult, uint8_t normalise) const;
  // fingerprintWords of the words these are the hashes of.
  int32_t fingerprintHashes(const Hashes& hashes, SFiprSignature* out) const;
  // What fingerprintMessage does with its text's hashes (version "2").
  void encodeMessageHashes(const Hashes& hashes, SFiprSignature* out) const;

  // ---- Marked fingerprints: words that look generated (long runs, mixed
  // digits, 26-letter blocks) count as one marker word, up to a tenth of the
  // words and one more ----
  // fingerprintText over hashWordsMarked.
  int32_t fingerprintTextMarked(const ascommon::sstring& text, const uint32_t* mode, SFiprSignature* out) const;
  // fingerprintMessage over the text of buildMessageTextV2 with the Subject
  // first, hashed by hashWordsMarked.
  int32_t fingerprintMessageMarked(nsEmlComponents::HeaderMap* headers, nsBreakerStructs::CPartsContainer* parts,
                                   WordList* words, SFiprSignature* out) const;
  // One text as it is (no lower-casing, no cut, no buffer): hashWords or
  // hashWordsMarked, then encodeAdaptive, or the given mode (10-13 fixed,
  // else a rolling modulus; 0 encodes nothing, -3). 0, or the error of the
  // hashing or of the encoding.
  int32_t fingerprintRaw(const ascommon::sstring& text, SFiprSignature* out) const;
  int32_t fingerprintRawMarked(const ascommon::sstring& text, SFiprSignature* out) const;
  int32_t fingerprintRawFixed(const ascommon::sstring& text, uint32_t mode, SFiprSignature* out) const;
  int32_t fingerprintRawMarkedFixed(const ascommon::sstring& text, uint32_t mode, SFiprSignature* out) const;
  // splitWords with normalise 1.
  int32_t splitWordsNormalized(const ascommon::sstring& text, WordList* words) const;

  // Message texts (pieces joined, each followed by one blank). 0; -3 a
  // missing text/plain or text/html array; -2 no memory.
  int32_t buildMessageText(nsEmlComponents::HeaderMap* headers, nsBreakerStructs::CPartsContainer* parts,
                           ascommon::sstring* out, const WordList* words) const;
  // Without the Subject; HTML parts give their lower-cased visible text.
  int32_t buildMessageTextV2(nsBreakerStructs::CPartsContainer* parts, ascommon::sstring* out,
                             const WordList* words) const;
  // buildMessageText without headers into text (its result returned),
  // buildMessageTextV2 into visibleText (its result to *visibleResult) and,
  // with wholeText, buildMessageText without headers and words into it (its
  // result to *wholeResult), in one pass over the parts: each piece is
  // appended where it goes, not copied first.
  int32_t buildMessageTexts(nsBreakerStructs::CPartsContainer* parts, ascommon::sstring* text,
                            ascommon::sstring* visibleText, int32_t* visibleResult, const WordList* words,
                            ascommon::sstring* wholeText = nullptr, int32_t* wholeResult = nullptr) const;
  // Each URL of the body from its scheme on becomes blanks, then its host
  // unless the host holds a listed word.
  static void replaceUrlsByHosts(ascommon::sstring& text, const urlutils::TUrlVector& urls, const WordList& words);
  // The same over length bytes at data (a piece of a longer text).
  static void replaceUrlsByHosts(char* data, size_t length, const urlutils::TUrlVector& urls, const WordList& words);
  // Every token (between separators) that holds a listed word becomes
  // blanks. Each word costs one pass over the text.
  static void blankWords(const WordList* words, ascommon::sstring& text);

  // ---- The steps ----
  int32_t preClean(ascommon::sstring& text) const;
  int32_t hashWords(const ascommon::sstring& text, Hashes& hashes, SFiprSignature* out) const;
  // hashWords after its cleaning: -2 no word or no memory, else 0.
  int32_t hashCleanWords(const ascommon::sstring& clean, Hashes& hashes, SFiprSignature* out) const;
  static void hashWordList(const WordList& words, Hashes& hashes);
  // hashWords with the marking: 0; -801 empty text; -850 no word; -2 no
  // memory; -52 no Unicode library. A word whose test fails (a sequence
  // the 26-byte cut split) is hashed from its bytes, unmarked.
  int32_t hashWordsMarked(const ascommon::sstring& text, Hashes& hashes) const;
  // Whether one word is marked, and the word without its number characters
  // in stripped: 0; -52 no Unicode library; -50 invalid UTF-8 or a failing
  // library.
  int32_t testWord(const char* word, size_t length, std::string* stripped, bool* flagged) const;
  static constexpr const char* kMarkerWord = "0haf31f43oz";
  int32_t encodeAdaptive(const Hashes& hashes, SFiprSignature* out) const;
  static int32_t encodeFixed(const Hashes& hashes, uint32_t mode, SFiprSignature* out);
  static void encodeRolling(uint32_t modulus, const Hashes& hashes, SFiprSignature* out);
  // encodeRolling with the count of the rolling sums the modulus divides
  // known (countRollingMultiples).
  static void encodeRolling(uint32_t modulus, const Hashes& hashes, SFiprSignature* out, uint64_t count);
  uint32_t chooseModulus(const Hashes& hashes) const;
  // The counts of countRollingMultiples for the moduli 2 to 6, in that
  // order, from one pass, and chooseModulus by them.
  using RollingCounts = std::array<uint64_t, 5>;
  static void countRollingMultiples(const Hashes& hashes, RollingCounts& counts);
  uint32_t chooseModulus(const RollingCounts& counts) const;
  // 13 to 10 by the rule of encodeAdaptive, or 0.
  uint32_t chooseMode(uint64_t count) const;
  int32_t encodeWithMode(const Hashes& hashes, uint32_t mode, SFiprSignature* out) const;
  static uint64_t countRollingMultiples(const Hashes& hashes, uint32_t modulus);
  static uint32_t wordHash(const char* word, size_t length);
  static bool isSeparator(uint8_t byte);
  // 0 kept, 1 blanked, 2 a number, by Unicode category code.
  static uint8_t categoryClass(int32_t category);

  uint64_t getMinCount() const { return m_minCount; }
  uint64_t getMaxCount() const { return m_maxCount; }
  int64_t getDebug() const { return m_debug; }
  ascommon::CStringConversion* getConversion() const { return m_pConversion; }

 private:
  int32_t buildText(nsEmlComponents::HeaderMap* headers, nsBreakerStructs::CPartsContainer* parts,
                    ascommon::sstring* out, const WordList* words, bool visibleHtml) const;
  // The text lower-cased by the Unicode library: 0, -52, -2 or its error.
  int32_t lowerText(const ascommon::sstring& text, ascommon::sstring& lower) const;
  // Cut to 256 characters; the one-per-hash buffer when no fixed mode was used.
  void postProcess(const Hashes& hashes, SFiprSignature* out) const;
  template <typename Visit>
  void splitInto(const ascommon::sstring& text, Visit visit) const;
  // The text the words are split from: clean, or with normalise 1 its
  // visually normalised, lower-cased form (in normal).
  const ascommon::sstring* wordSource(const ascommon::sstring& clean, uint8_t normalise,
                                      ascommon::sstring& normal) const;
  // The two splits of splitCleanWords and splitCleanHashes, of the text
  // wordSource gave; with hashes, both from one split (the hashes' result
  // to *hashesResult).
  int32_t splitSourceWords(const ascommon::sstring& split, WordList* words, Hashes* hashes = nullptr,
                           int32_t* hashesResult = nullptr) const;
  int32_t splitSourceHashes(const ascommon::sstring& split, Hashes& hashes) const;

  uint64_t m_minCount = 8;
  uint64_t m_maxCount = 256;
  int64_t m_debug = 0;
  ascommon::CStringConversion* m_pConversion = nullptr;
};
