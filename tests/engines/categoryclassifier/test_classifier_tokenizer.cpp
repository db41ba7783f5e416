// The classifier's tokenizer: token kinds, where words split, which tokens
// are stop words, and the 10,000-word cap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/categoryclassifier/category_classifier.h"
#include "engines/categoryclassifier/classifier_tokenizer.h"

namespace {

// Records the tokens that tokenizeClassifierText passes to its callback and compares them with
// expected lists. One helper keeps the stream with kinds and stop-word flags, and a second drops
// separators and the end marker so that the split cases stay readable. The last test goes on
// through classifyText to show what the word cap does to a verdict.
struct Seen {
  std::string text;
  uint32_t kind;
  bool stop;
};

std::vector<Seen> tokens(const std::string& text, uint64_t maxWords = 10000) {
  std::vector<Seen> out;
  tokenizeClassifierText(text.data(), text.size(), maxWords, [&](const CClassifierToken& t) {
    if (t.kind == kTokenOther && t.length == 0) return;  // the empty token before the first byte
    // A token is a pointer with a length, so its bytes are copied by length into a string that
    // outlives the callback.
    out.push_back({std::string(t.start ? t.start : "", t.length), t.kind, t.stopWord});
  });
  return out;
}

// The non-separator tokens with their kinds.
std::vector<std::pair<std::string, uint32_t>> words(const std::string& text) {
  std::vector<std::pair<std::string, uint32_t>> out;
  for (const Seen& s : tokens(text))
    if (s.kind != kTokenSeparators && s.kind != kTokenEnd) out.emplace_back(s.text, s.kind);
  return out;
}

using Words = std::vector<std::pair<std::string, uint32_t>>;

// Blanks, commas, dots, hyphens, underscores and "@" act as separators and so are absent from the
// expected lists. Other signs become kTokenOther and split words as well, with neighbours merged:
// "a%&b" gives "a", "%&" and "b".
TEST(ClassifierTokenizer, KindsAndSplits) {
  struct Case {
    const char* text;
    Words expected;
  } cases[] = {
      {"48h", {{"48h", kTokenMixed}}},
      {"activ8", {{"activ8", kTokenMixed}}},
      {"2019", {{"2019", kTokenDigits}}},
      {"p0rnographic", {{"p0rnographic", kTokenMixed}}},
      {"a1b2c3", {{"a1b2c3", kTokenMixed}}},
      {"pay $$ now", {{"pay", kTokenLetters}, {"$$", kTokenDollars}, {"now", kTokenLetters}}},
      {"bitcoin#hacker", {{"bitcoin", kTokenLetters}, {"#", kTokenOther}, {"hacker", kTokenLetters}}},
      {"bitcoin&hacker", {{"bitcoin", kTokenLetters}, {"&", kTokenOther}, {"hacker", kTokenLetters}}},
      {"a%&b", {{"a", kTokenLetters}, {"%&", kTokenOther}, {"b", kTokenLetters}}},
      {"one,two.three-four_five@six", {{"one", kTokenLetters}, {"two", kTokenLetters}, {"three", kTokenLetters},
                                       {"four", kTokenLetters}, {"five", kTokenLetters}, {"six", kTokenLetters}}},
      // Every byte from 0x80 up is a letter: umlauts, Cyrillic and joiners
      // stay inside the word.
      {"zahlung \xC3\xBC" "berweisung", {{"zahlung", kTokenLetters}, {"\xC3\xBC" "berweisung", kTokenLetters}}},
      {"bit\xE2\x80\x8C" "coin", {{"bit\xE2\x80\x8C" "coin", kTokenLetters}}},
      {"vid\xD0\xB5o 48\xD1\x87", {{"vid\xD0\xB5o", kTokenLetters}, {"48\xD1\x87", kTokenMixed}}},
      {"x\x01y", {{"x", kTokenLetters}, {"\x01", kTokenOther}, {"y", kTokenLetters}}},
  };
  for (const Case& c : cases) EXPECT_EQ(words(c.text), c.expected) << c.text;
}

TEST(ClassifierTokenizer, EndMarkerAfterTheLastWordAndNothingForAnEmptyText) {
  std::vector<Seen> seen = tokens("hello bank");
  // Must be an ASSERT: calling back() on an empty vector below would be undefined.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().kind, kTokenEnd);
  EXPECT_EQ(seen[seen.size() - 2].text, "bank");  // the text's end ends the last word
  // Not even an end marker is sent for an empty text; the helper would have kept it, since it
  // drops only kTokenOther tokens of length zero.
  EXPECT_TRUE(tokens("").empty());
}

// Flags follow the exact text, not the token kind: "2019" is a stop word and "2020" is not, though
// both are digits.
TEST(ClassifierTokenizer, StopWordFlags) {
  std::vector<Seen> seen = tokens("about the bank 2019 2020 hola $");
  std::vector<std::pair<std::string, bool>> flags;
  for (const Seen& s : seen)
    if (s.kind != kTokenSeparators && s.kind != kTokenEnd) flags.emplace_back(s.text, s.stop);
  const std::vector<std::pair<std::string, bool>> expected = {
      {"about", true}, {"the", true}, {"bank", false}, {"2019", true}, {"2020", false}, {"hola", true}, {"$", false}};
  EXPECT_EQ(flags, expected);
  EXPECT_TRUE(isStopWord("yourselves", 10));
  // Twelve bytes is the length of the longest stop word, so this covers the upper end of the
  // list's lengths.
  EXPECT_TRUE(isStopWord("halllllooooo", 12));
  // The beginning of a stop word does not count as one: "abou" must not match "about".
  EXPECT_FALSE(isStopWord("abou", 4));
  EXPECT_FALSE(isStopWord("", 0));
}

TEST(ClassifierTokenizer, ReadsAtMostTenThousandWords) {
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "word ";
  // These are words 10,001 and 10,002, just behind the cap.
  text += "bitcoin hacker";
  std::vector<Seen> seen = tokens(text);
  int words = 0;
  bool sawBitcoin = false;
  for (const Seen& s : seen) {
    if (s.kind == kTokenLetters) ++words;
    if (s.text == "bitcoin") sawBitcoin = true;
  }
  EXPECT_EQ(words, 10000);
  EXPECT_FALSE(sawBitcoin);
  EXPECT_EQ(seen.back().kind, kTokenEnd);  // the trees still decide

  // The same words through the trees: the 10,001st and later are ignored.
  CCategoryArray ignored;
  classifyText(text.data(), text.size(), ignored);
  ASSERT_EQ(ignored.getSize(), 1u);
  EXPECT_EQ(ignored.getAt(0), kCategoryNone);
  // With the same two words in front, they are words 1 and 2 and get counted. Their tiny share
  // does not erase them, as scaleCount(1, 10000) still gives 1, not 0.
  const std::string early = "bitcoin hacker " + text;
  CCategoryArray found;
  classifyText(early.data(), early.size(), found);
  ASSERT_EQ(found.getSize(), 1u);
  EXPECT_EQ(found.getAt(0), kCategoryExtortion);
}

}  // namespace
