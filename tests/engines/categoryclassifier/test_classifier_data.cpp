// The built-in word lists and trees: sizes, byte order and shapes that the
// searches and walks rely on, and the stated paths of the four trees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engines/categoryclassifier/category_classifier.h"
#include "engines/categoryclassifier/classifier_tokenizer.h"
#include "engines/categoryclassifier/classifier_words.h"
#include "engines/categoryclassifier/decision_tree.h"

namespace {

using namespace categoryclassifier;

// Checks the built-in word lists and trees that lookups and walks depend on. The list tests first
// prove the byte order, then look up every vocabulary entry through a CDecisionTree, so a
// misplaced word can show up in both. The shape test reads the nodes of each tree directly. The
// last test sends whole texts through classifyText, which brings the tokenizer, the lists and the
// trees together.
struct List {
  const char* name;
  const ascommon::sstring* words;
  uint64_t count;
  // Lengths are in bytes, not characters: a Cyrillic letter counts as two and a zero-width joiner
  // as three.
  size_t shortest;
  size_t longest;
};

const List kLists[] = {
    {"dating", kDatingWords, kVocabularySize, 3, 22},   {"extortion", kExtortionWords, kVocabularySize, 3, 34},
    {"pharma", kPharmaWords, kVocabularySize, 3, 15},   {"nigerian", kNigerianWords, kVocabularySize, 3, 15},
    {"stop words", kStopWords, kStopWordCount, 1, 12},
};

// memcmp compares bytes as unsigned, so words that begin with 0xC3 or 0xE2 sort after the ASCII
// ones whether or not char is signed. When one word is the start of the other, the shorter goes
// first: "bank" before "banker".
bool bytesLess(const ascommon::sstring& a, const ascommon::sstring& b) {
  const size_t n = std::min(a.length(), b.length());
  const int c = std::memcmp(a.c_str(), b.c_str(), n);
  return c < 0 || (c == 0 && a.length() < b.length());
}

TEST(ClassifierWords, EveryListIsStrictlySortedWithItsSizeAndLengths) {
  for (const List& list : kLists) {
    SCOPED_TRACE(list.name);
    size_t shortest = 1000, longest = 0;
    for (uint64_t i = 0; i < list.count; ++i) {
      const ascommon::sstring& w = list.words[i];
      ASSERT_FALSE(w.isNull());
      shortest = std::min(shortest, w.length());
      longest = std::max(longest, w.length());
      // Only ASCII capitals are looked for; the bytes of multi-byte letters lie outside this
      // range.
      for (size_t b = 0; b < w.length(); ++b) EXPECT_FALSE(w.c_str()[b] >= 'A' && w.c_str()[b] <= 'Z') << w.c_str();
      if (i > 0) {
        // Strictly less also rules out duplicates, since two equal neighbours compare false.
        EXPECT_TRUE(bytesLess(list.words[i - 1], w)) << list.words[i - 1].c_str() << " / " << w.c_str();
      }
    }
    EXPECT_EQ(shortest, list.shortest);
    EXPECT_EQ(longest, list.longest);
  }
  EXPECT_EQ(getStopWordList()->count, 170u);
  EXPECT_EQ(getStopWordList()->words, kStopWords);
}

TEST(ClassifierWords, EveryEntryIsFoundAtItsOwnPosition) {
  for (uint32_t kind = 1; kind <= 4; ++kind) {
    CDecisionTree tree;
    ASSERT_EQ(tree.setData(getTreeData(kind)), 0);
    const ascommon::sstring* words = getTreeData(kind)->getVocabulary();
    for (uint64_t i = 0; i < kVocabularySize; ++i) {
      // Starts outside the valid positions 0 to 399, so a lookup that reports success without
      // setting the position fails the check below.
      uint64_t at = 9999;
      EXPECT_TRUE(tree.findWord(words[i], at)) << words[i].c_str();
      EXPECT_EQ(at, i);
      // A word that sorts right after the entry is not in the list.
      ascommon::sstring after(words[i]);
      // The lowest non-zero byte puts the probe directly behind its entry, even before a longer
      // word with the same beginning. A search that accepted a matching prefix would wrongly find
      // it.
      after.append("\x01", 1);
      EXPECT_FALSE(tree.findWord(after, at));
    }
  }
  for (uint64_t i = 0; i < kStopWordCount; ++i)
    EXPECT_TRUE(isStopWord(kStopWords[i].c_str(), kStopWords[i].length())) << kStopWords[i].c_str();
}

// The literals are split after a joiner when "b" or "c" follows, because a C++ hex escape takes in
// every hex digit after it: "\x8C" and "c" written together would be one number.
TEST(ClassifierWords, DisguisedFormsAreOneWordAndCounted) {
  // Bitcoin with joiners between its letters, with a Cyrillic o, and the
  // German word that sorts last of the dating list.
  const char* extortion[] = {"b\xE2\x80\x8Ci\xE2\x80\x8Ct\xE2\x80\x8C" "c\xE2\x80\x8Co\xE2\x80\x8Ci\xE2\x80\x8Cn",
                             "bitc\xD0\xBEin", "p0rnographic", "48h", "\xE2\x80\x8C" "bitcoin"};
  CDecisionTree tree;
  ASSERT_EQ(tree.setData(getTreeData(kCategoryExtortion)), 0);
  for (const char* w : extortion) {
    uint64_t at = 0;
    EXPECT_TRUE(tree.findWord(ascommon::sstring(w), at)) << w;
  }
  uint64_t at = 0;
  EXPECT_TRUE(tree.findWord(ascommon::sstring("\xE2\x80\x8C" "bitcoin"), at));
  EXPECT_EQ(at, kVocabularySize - 1);  // a word that begins with a joiner sorts last
  const ascommon::sstring& lastDating = kDatingWords[kVocabularySize - 1];
  // The cast matters where char is signed: the byte would read as -61 and never equal 0xC3.
  EXPECT_EQ(static_cast<unsigned char>(lastDating.c_str()[0]), 0xC3u);
}

// Depth counts the steps from the root to the deepest leaf, and yes counts the leaves with a true
// verdict. Every inner node has two children, so nodes is twice leaves minus one: 91 = 2 x 46 - 1.
struct Shape {
  uint32_t kind;
  uint64_t nodes, leaves, yes, depth, topThreshold;
};

TEST(ClassifierTrees, BuiltInShapes) {
  const Shape shapes[] = {{1, 91, 46, 9, 11, 3}, {2, 329, 165, 10, 47, 5}, {3, 355, 178, 21, 112, 3},
                          {4, 103, 52, 7, 11, 3}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.kind);
    CTreeData* data = getTreeData(s.kind);
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->isLoaded());
    EXPECT_EQ(data->getTreeId(), s.kind);
    EXPECT_EQ(data->getCategory(), s.kind);
    EXPECT_EQ(data->getVocabularySize(), 400u);
    ASSERT_EQ(data->getNodeCount(), s.nodes);
    uint64_t leaves = 0, yes = 0, top = 0, depth = 0;
    // One forward pass can fill the levels because parents come before their children, so level[i]
    // is final when node i is reached.
    std::vector<uint64_t> level(s.nodes, 0);
    for (uint64_t i = 0; i < s.nodes; ++i) {
      const DTreeNode& n = *data->getNode(i);
      // Index 0 can mean "no child" because node 0 is the root and so is nobody's child.
      if (n.left == 0 && n.right == 0) {
        ++leaves;
        yes += n.verdict;
        EXPECT_EQ(n.feature, 0u);
        EXPECT_EQ(n.threshold, 0u);
        depth = std::max(depth, level[i]);
        continue;
      }
      EXPECT_EQ(n.left, i + 1);  // pre-order
      top = std::max<uint64_t>(top, n.threshold);
      level[n.left] = level[n.right] = level[i] + 1;
    }
    EXPECT_EQ(leaves, s.leaves);
    EXPECT_EQ(yes, s.yes);
    EXPECT_EQ(depth, s.depth);
    EXPECT_EQ(top, s.topThreshold);
  }
  EXPECT_EQ(getTreeData(0)->getNodeCount(), 0u);
  // An unlisted kind such as 7 gets the same nodeless object as kind 0, not a null pointer.
  EXPECT_EQ(getTreeData(7), getTreeData(0));
}

// The texts that walk each tree's stated path, and what they are found to be.
TEST(ClassifierTrees, StatedPathsAndOrdinaryText) {
  struct Case {
    const char* text;
    std::vector<CCategoryType> expected;
  } cases[] = {
      {"bitcoin hacker", {kCategoryExtortion}},
      {"russian federation", {kCategoryDating}},
      {"erectile", {kCategoryPharma}},
      {"bank bank funds funds kin", {kCategoryNigerian}},
      {"russian federation erectile", {kCategoryDating, kCategoryPharma}},
      {"", {kCategoryNone}},
      {"please find the quarterly report attached; the meeting moves to thursday afternoon. regards, ann",
       {kCategoryNone}},
      {"your order has shipped and the tracking number is in your account", {kCategoryNone}},
      // The path's own words, but "often" above 0 and no recording: no.
      {"bitcoin hacker often", {kCategoryNone}},
  };
  for (const Case& c : cases) {
    CCategoryArray found;
    EXPECT_EQ(classifyText(c.text, std::strlen(c.text), found), 0);
    std::vector<CCategoryType> got(found.begin(), found.end());
    // A text that fits no category gives a single kCategoryNone entry, not an empty array, and
    // this holds for the empty text too. Several matches come in tree order.
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

}  // namespace
