/*
 * Checks how text becomes word hashes and how phrases are then found in it. A text is cut into a
 * linked list of tokens, a table indexes each run of one or more consecutive tokens by the sum of
 * their hashes, and a phrase, cut by a tokenizer of its own, is looked up in that table. A table
 * finds phrases after BuildHash has been given the first token, and Reset empties it for another
 * text. Expected values are computed with the same hash function, so the splitting tests compare
 * hashes, not strings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engines/phrasematch/tokenized_text.h"
#include "engines/phrasematch/word_groups_hash.h"
#include "support/test_host.h"

namespace {

using Hashes = std::vector<uint32_t>;

uint32_t h(const std::string& word) { return wordHash(word.data(), word.size()); }

Hashes tokens(const std::string& text) {
  CTokenizedText list;
  EXPECT_EQ(list.Tokenize(text.data(), text.size()), 0);
  // GetHashes is given no size, so the buffer must already have room for GetTokenCount values.
  Hashes out(list.GetTokenCount());
  list.GetHashes(out.data());
  return out;
}

// Returns a copy of the hashes, as the array they lie in ends with this call. Pass the expected
// code when the text is meant to fail, such as -50 for text without words.
Hashes phrase(const std::string& text, int32_t expected = 0) {
  CTokenHashArray array;
  EXPECT_EQ(array.Tokenize(text.data(), text.size()), expected) << text;
  return Hashes(array.hashes(), array.hashes() + array.count());
}

class WordHashes : public orvel_test::TestHostFixture {};

TEST_F(WordHashes, HashValues) {
  EXPECT_EQ(h("abc"), 0x31012AACu);
  // A one-letter word hashes to its own character code, since the running value starts at 0: 0 * a
  // + 97.
  EXPECT_EQ(h("a"), 97u);
  EXPECT_EQ(h(""), 0u);
  EXPECT_EQ(h("a\\+b"), h("a+b"));  // backslashes are left out
  // High bytes enter as negative values: 0 * a + (-1), masked to 30 bits.
  EXPECT_EQ(h("\xFF"), 0x3FFFFFFFu);
}

TEST_F(WordHashes, CharacterClasses) {
  // Iterating a std::string leaves out its closing zero, so the zero byte gets a check of its own
  // below.
  for (unsigned char c : std::string(" \t\r\n!'(),/:;[]\\`{}\"?.^"))
    EXPECT_TRUE(IsSeparatorChar(c)) << int(c);
  EXPECT_TRUE(IsSeparatorChar(0));
  // The quote, dot, question mark and caret are separators as well as escapable; $, *, + and | are
  // escapable but belong to words. That is why an escaped dot still splits a word while an escaped
  // plus stays inside it.
  for (unsigned char c : std::string("\".?^$*+|")) EXPECT_TRUE(IsEscapableChar(c)) << int(c);
  for (unsigned char c : std::string("$*+|aZ09-_@#%&<>=~")) EXPECT_FALSE(IsSeparatorChar(c)) << int(c);
  // Bytes from 0x80 up have no class, which keeps UTF-8 words whole, as in the accented word of
  // the splitting test.
  for (int c = 0x80; c <= 0xFF; ++c) EXPECT_EQ(charClass(static_cast<unsigned char>(c)), 0u) << c;
}

TEST_F(WordHashes, TokenizerSplits) {
  // A backslash before an escapable character is dropped and that character then acts by its own
  // class: a\+b is one word, a\.b is two. Before any other character, as in a\b, the backslash
  // itself separates, and one at the end of the text adds no token.
  struct Case {
    std::string text;
    Hashes expected;
  } cases[] = {
      {"Hello, world!", {h("Hello"), h("world")}},
      {"a\\.b", {h("a"), h("b")}},
      {"a\\+b", {h("a+b")}},
      {"a\\b", {h("a"), h("b")}},
      {"\\$x y", {h("$x"), h("y")}},
      {"x\\", {h("x")}},
      {"caf\xC3\xA9 ok", {h("caf\xC3\xA9"), h("ok")}},
      {"  ;;  ", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text), c.expected) << c.text;

  // The length bounds the walk: a zero byte inside separates, nothing after is read.
  const char bytes[] = {'a', '\0', 'b', 'c'};
  CTokenizedText list;
  // Length 3 stops before the c, so the second word is b and not bc.
  ASSERT_EQ(list.Tokenize(bytes, 3), 0);
  Hashes got(list.GetTokenCount());
  list.GetHashes(got.data());
  EXPECT_EQ(got, (Hashes{h("a"), h("b")}));
  // A null pointer is accepted when the length is zero.
  EXPECT_EQ(list.Tokenize(nullptr, 0), 0);

  const std::string text = "one two three";
  // The second pointer names the last character, not the one after it: offsets 4 to 6 cover
  // exactly "two".
  ASSERT_EQ(list.TokenizeRange(text.data() + 4, text.data() + 6), 0);
  EXPECT_EQ(list.GetTokenCount(), 1u);
  EXPECT_EQ(list.GetFirstToken()->hash, h("two"));
  // An end before the start is an empty range, not an error, and the token of the previous call is
  // gone.
  EXPECT_EQ(list.TokenizeRange(text.data() + 5, text.data() + 4), 0);
  EXPECT_EQ(list.GetTokenCount(), 0u);
}

TEST_F(WordHashes, TokenizerMemoryFailureEmptiesTheList) {
  CTokenizedText list;
  host().failAfter(2);
  // When memory runs out part way the call returns -10 and drops the tokens made so far, so a
  // caller can't take half a text for a whole one.
  EXPECT_EQ(list.Tokenize("a b c d", 7), -10);
  host().failAfter(-1);
  EXPECT_EQ(list.GetTokenCount(), 0u);
  EXPECT_EQ(list.GetFirstToken(), nullptr);
}

TEST_F(WordHashes, PhraseSplits) {
  // In a phrase the two characters \n, \t and \r count as white space. Before another letter the
  // backslash is merely dropped, so a\xb is one word here, whereas the text tokenizer would split
  // it.
  EXPECT_EQ(phrase("a\\nb"), (Hashes{h("a"), h("b")}));
  EXPECT_EQ(phrase("a\\tb\\rc"), (Hashes{h("a"), h("b"), h("c")}));
  EXPECT_EQ(phrase("a\\\\b"), (Hashes{h("a"), h("b")}));  // an escaped backslash separates
  EXPECT_EQ(phrase("a\\xb"), (Hashes{h("axb")}));
  EXPECT_EQ(phrase("john doe"), (Hashes{h("john"), h("doe")}));
  // A phrase without words is reported as -50 and leaves no hashes, while the text tokenizer
  // returns 0 for such input.
  EXPECT_TRUE(phrase("   ", -50).empty());
  EXPECT_TRUE(phrase("", -50).empty());
  bool found = false;
  for (const auto& line : host().traces()) found |= line.text.find("buffer has only separators") != std::string::npos;
  EXPECT_TRUE(found);

  // Far more words than the first estimate of the room.
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "w ";
  EXPECT_EQ(phrase(many).size(), 5000u);
}

TEST_F(WordHashes, GroupsAndPhrases) {
  CTokenizedText list;
  const std::string text = "the quick brown fox jumps";
  ASSERT_EQ(list.Tokenize(text.data(), text.size()), 0);

  CWordGroupsHash triples(5000, 3);
  EXPECT_EQ(triples.BuildHash(list.GetFirstToken()), 0);
  // This counts words, not groups: five words form just three groups of three.
  EXPECT_EQ(triples.GetTokenCount(), 5u);

  CWordGroupsHash singles(517, 1);
  ASSERT_EQ(singles.BuildHash(list.GetFirstToken()), 0);
  // A phrase may be longer than the table's group: the group finds the place and the remaining
  // words must follow there. "fox quick" fails as the words aren't neighbours in that order,
  // "jumps over" because the text ends after jumps, and "THE" because case counts.
  struct Case {
    const char* phrase;
    bool found;
  } cases[] = {
      {"quick", true},           {"quick brown", true},  {"brown fox jumps", true},
      {"fox quick", false},      {"jumps over", false},  {"lazy", false},
      {"THE", false},
  };
  for (const Case& c : cases) {
    CTokenHashArray p;
    ASSERT_EQ(p.Tokenize(c.phrase, std::strlen(c.phrase)), 0);
    EXPECT_EQ(singles.Contains(p), c.found) << c.phrase;
    // A phrase shorter than the group can't be found, even if its words are in the text, so of
    // these only the three-word phrase is expected.
    EXPECT_EQ(triples.Contains(p), c.found && std::string(c.phrase) == "brown fox jumps") << c.phrase;
  }
  CTokenHashArray empty;
  // A phrase without words matches nothing.
  EXPECT_FALSE(singles.Contains(empty));

  CTokenizedText two;
  ASSERT_EQ(two.Tokenize("a b", 3), 0);
  CWordGroupsHash short3(10, 3);
  // Two words can't fill a group of three; building succeeds and the table stays without entries.
  EXPECT_EQ(short3.BuildHash(two.GetFirstToken()), 0);
  CTokenHashArray ab;
  ASSERT_EQ(ab.Tokenize("a b", 3), 0);
  EXPECT_FALSE(short3.Contains(ab));

  // Buckets: the sum of the group's hashes modulo the table size.
  CWordGroupsHash pairs(7, 2);
  ASSERT_EQ(pairs.BuildHash(two.GetFirstToken()), 0);
  // Building works from tokens and lookup from a phrase, so both overloads must give the same
  // bucket. Here that is (97 + 98) % 7 = 6.
  EXPECT_EQ(pairs.GetBucketIndex(two.GetFirstToken()), (h("a") + h("b")) % 7);
  EXPECT_EQ(pairs.GetBucketIndex(ab), (h("a") + h("b")) % 7);
  EXPECT_TRUE(pairs.Contains(ab));
  pairs.Reset();
  EXPECT_FALSE(pairs.Contains(ab));
  // MatchesAt compares from the given token on, without the table, so it still holds after Reset.
  // Starting at b, the phrase's first word already differs.
  EXPECT_TRUE(CWordGroupsHash::MatchesAt(two.GetFirstToken(), ab));
  EXPECT_FALSE(CWordGroupsHash::MatchesAt(two.GetFirstToken()->next, ab));
}

TEST_F(WordHashes, ManyGroupsAndFailures) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "w" + std::to_string(i) + " ";
  CTokenizedText list;
  ASSERT_EQ(list.Tokenize(text.data(), text.size()), 0);
  CWordGroupsHash pairs(5000, 2);
  ASSERT_EQ(pairs.BuildHash(list.GetFirstToken()), 0);
  CTokenHashArray p;
  // The last of the 999 pairs, so finding it shows that the walk reached the end of the text.
  ASSERT_EQ(p.Tokenize("w998 w999", 9), 0);
  EXPECT_TRUE(pairs.Contains(p));

  // A size of zero or less is refused with the same exception as failed memory.
  EXPECT_THROW(CWordGroupsHash(-1, 1), std::bad_alloc);
  EXPECT_THROW(CWordGroupsHash(0, 1), std::bad_alloc);
  EXPECT_THROW(CGroupNodePool(0), std::bad_alloc);
  host().failAll();
  EXPECT_THROW(CWordGroupsHash(10, 1), std::bad_alloc);
  host().failAll(false);

  CWordGroupsHash noPool(10, 1);
  noPool.ReleasePool();
  // Unlike the constructor, BuildHash reports a missing pool or failed memory by its return value,
  // -2.
  EXPECT_EQ(noPool.BuildHash(list.GetFirstToken()), -2);

  // Made before memory starts to fail, so that the failure hits BuildHash and not the constructor.
  CWordGroupsHash starved(10, 1);
  host().failAll();
  EXPECT_EQ(starved.BuildHash(list.GetFirstToken()), -2);
  host().failAll(false);
}

// A new or reset table holds nothing, whatever its size (the bits that say
// which buckets were written, word by word, up to a last part word), and
// after a reset it indexes a new text as a new table would.
TEST_F(WordHashes, NewAndResetTablesHoldNothing) {
  std::string first, second;
  for (int i = 0; i < 300; ++i) {
    first += "f" + std::to_string(i) + " ";
    second += "s" + std::to_string(i) + " ";
  }
  CTokenizedText a, b;
  ASSERT_EQ(a.Tokenize(first.data(), first.size()), 0);
  ASSERT_EQ(b.Tokenize(second.data(), second.size()), 0);
  CTokenHashArray inFirst, inSecond;
  // The last pair of the first text and the first pair of the second; the two texts share no word.
  ASSERT_EQ(inFirst.Tokenize("f298 f299", 9), 0);
  ASSERT_EQ(inSecond.Tokenize("s0 s1", 5), 0);
  // The sizes lie around multiples of 64, plus the smallest ones and a large one. With size 1
  // every pair falls into bucket 0, so a lookup has to compare hashes and can't rely on the bucket
  // alone.
  for (const int32_t size : {1, 2, 63, 64, 65, 127, 128, 129, 5000}) {
    CWordGroupsHash pairs(size, 2);
    EXPECT_FALSE(pairs.Contains(inFirst)) << size;
    ASSERT_EQ(pairs.BuildHash(a.GetFirstToken()), 0);
    EXPECT_TRUE(pairs.Contains(inFirst)) << size;
    pairs.Reset();
    EXPECT_FALSE(pairs.Contains(inFirst)) << size;
    ASSERT_EQ(pairs.BuildHash(b.GetFirstToken()), 0);
    EXPECT_TRUE(pairs.Contains(inSecond)) << size;
    EXPECT_FALSE(pairs.Contains(inFirst)) << size;
  }
}

// The tables of a text are made one by one when first asked for, each with
// its group size, and not again.
TEST_F(WordHashes, TablesMadeOnFirstUse) {
  CTokenizedText list;
  ASSERT_EQ(list.Tokenize("a b c", 5), 0);
  CTokenHashArray bc;
  ASSERT_EQ(bc.Tokenize("b c", 3), 0);

  CWordGroupTables tables;
  // find just looks and makes no table; get makes one, and gives null for an index past the end.
  for (uint32_t i = 0; i < CWordGroupTables::kTables; ++i) EXPECT_EQ(tables.find(i), nullptr);
  EXPECT_EQ(tables.get(CWordGroupTables::kTables), nullptr);

  // The group size is the index plus one: table 1 holds pairs, table 2 triples.
  CWordGroupsHash* pairs = tables.get(1);
  ASSERT_NE(pairs, nullptr);
  EXPECT_EQ(tables.get(1), pairs);
  EXPECT_EQ(tables.find(1), pairs);
  EXPECT_EQ(tables.find(0), nullptr);
  ASSERT_EQ(pairs->BuildHash(list.GetFirstToken()), 0);
  EXPECT_TRUE(pairs->Contains(bc));
  EXPECT_EQ(pairs->GetBucketIndex(bc), (h("b") + h("c")) % CWordGroupTables::kWordGroupTableSize);

  CWordGroupsHash* triples = tables.get(2);
  ASSERT_NE(triples, nullptr);
  ASSERT_EQ(triples->BuildHash(list.GetFirstToken()), 0);
  EXPECT_FALSE(triples->Contains(bc));  // one group of three words only

  host().failAll();
  EXPECT_EQ(tables.get(0), nullptr);  // memory fails: no table, no throw
  EXPECT_EQ(tables.get(1), pairs);    // one already made stays
  host().failAll(false);
  // A failed attempt isn't remembered, so the next call makes the table.
  EXPECT_NE(tables.get(0), nullptr);
}

}  // namespace
