// Decision-tree data and detector: packing, the refusals of unpacking,
// count scaling and the walk over a small tree of the tests' own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/categoryclassifier/category_classifier.h"
#include "engines/categoryclassifier/classifier_tokenizer.h"
#include "engines/categoryclassifier/decision_tree.h"

namespace {

// Packs small node tables, loads them into CTreeData and feeds tokenized text to a CDecisionTree
// bound to that data. The order is fixed: loadTable, then setData, then the tokens. The end marker
// makes the tree scale its counts and decide, so results are read after the whole text is fed. Bad
// tables are refused at loading, while emptied data is accepted and answers no.
std::vector<uint32_t> packAll(const std::vector<DTreeNode>& nodes) {
  std::vector<uint32_t> out;
  for (const DTreeNode& n : nodes) {
    uint32_t w0 = 0, w1 = 0;
    EXPECT_EQ(packNode(n, w0, w1), 0);
    out.push_back(w0);
    out.push_back(w1);
  }
  return out;
}

// The left child is taken when the scaled count is at or below the threshold, the right one when
// it is above. inner(1, 1, 1, 2) goes to node 2 when "bank" scales to 2 or more, otherwise to node
// 1.
DTreeNode inner(uint32_t feature, uint32_t threshold, uint32_t left, uint32_t right) {
  return DTreeNode{feature, threshold, false, left, right};
}
DTreeNode leaf(bool yes) { return DTreeNode{0, 0, yes, 0, 0}; }

// A word's position is its feature number, so "bank" is feature 1. Keep the list in byte order, as
// the built-in vocabularies are.
const ascommon::sstring kWords[3] = {"apple", "bank", "cash"};

void feedText(CDecisionTree& tree, const std::string& text) {
  tokenizeClassifierText(text.data(), text.size(), 10000, [&](const CClassifierToken& t) { tree.feed(t); });
}

TEST(DecisionTree, PackAndUnpackRoundTripAndOutOfRangeFields) {
  DTreeNode node{399, 255, true, 7, 0xFFFF};
  uint32_t w0 = 0, w1 = 0;
  ASSERT_EQ(packNode(node, w0, w1), 0);
  // The feature takes the low 16 bits, the verdict the next byte and the threshold the top byte:
  // 399, yes and 255 give 0xFF01018F. The second word holds left below right, here 0xFFFF0007.
  EXPECT_EQ(w0, 399u | (1u << 16) | (255u << 24));
  EXPECT_EQ(w1, 7u | (0xFFFFu << 16));
  DTreeNode back;
  unpackNode(w0, w1, back);
  EXPECT_EQ(back.feature, 399u);
  EXPECT_EQ(back.threshold, 255u);
  EXPECT_TRUE(back.verdict);
  EXPECT_EQ(back.left, 7u);
  EXPECT_EQ(back.right, 0xFFFFu);
  unpackNode(0x00020000u, 0, back);  // any non-zero verdict byte means yes
  EXPECT_TRUE(back.verdict);

  // Each value is one past what its field can hold. Packed anyway, feature 0x10000 would set the
  // verdict bit, and threshold 0x100 would be shifted out and read back as 0.
  const DTreeNode bad[] = {{0x10000, 0, false, 0, 0}, {0, 0x100, false, 0, 0}, {0, 0, false, 0x10000, 0},
                           {0, 0, false, 0, 0x10000}};
  for (const DTreeNode& b : bad) {
    EXPECT_FALSE(isValidNode(b));
    EXPECT_EQ(packNode(b, w0, w1), kTreeDataInvalid);
  }
}

TEST(DecisionTree, UnpackingRefusesBadTables) {
  struct Case {
    const char* what;
    std::vector<DTreeNode> nodes;
  } cases[] = {
      {"child before its parent", {inner(0, 0, 2, 3), leaf(false), inner(1, 0, 1, 4), leaf(true), leaf(false)}},
      {"child is the node itself", {inner(0, 0, 0, 2), leaf(false), leaf(true)}},
      {"child past the node count", {inner(0, 0, 1, 3), leaf(false), leaf(true)}},
      {"one child 0", {inner(0, 0, 1, 0), leaf(false)}},
      {"feature outside the vocabulary", {inner(3, 0, 1, 2), leaf(false), leaf(true)}},
  };
  for (const Case& c : cases) {
    // These nodes all pack without error because each field fits its width; loadTable can refuse
    // them since it also has the node count and the vocabulary size.
    const std::vector<uint32_t> table = packAll(c.nodes);
    CTreeData data(0);
    EXPECT_EQ(data.loadTable(9, table.data(), table.size(), kWords, 3), kTreeDataInvalid) << c.what;
    EXPECT_FALSE(data.isLoaded()) << c.what;
    EXPECT_EQ(data.getNodeCount(), 0u) << c.what;
  }
  CTreeData none(0);
  EXPECT_EQ(none.loadTable(9, nullptr, 0, kWords, 3), kTreeDataInvalid);
  EXPECT_EQ(none._unpackNodes(), kTreeDataInvalid);
  // The vocabulary stays set even though the table was refused.
  EXPECT_EQ(none.getVocabularySize(), 3u);
}

// The expected values follow 10 x (1 + ln count) / (1 + ln total), rounded to the nearest whole
// number. A word that makes up the whole text therefore scales to 10 at any length. A zero count
// or total gives 0, as the logarithm has no value there.
TEST(DecisionTree, ScalingByShareOfTheCountedWords) {
  EXPECT_EQ(CDecisionTree::scaleCount(1, 1), 10u);
  EXPECT_EQ(CDecisionTree::scaleCount(7, 7), 10u);
  EXPECT_EQ(CDecisionTree::scaleCount(10000, 10000), 10u);
  EXPECT_EQ(CDecisionTree::scaleCount(1, 10000), 1u);
  EXPECT_EQ(CDecisionTree::scaleCount(1, 2), 6u);    // 10 / 1.693 = 5.91
  EXPECT_EQ(CDecisionTree::scaleCount(2, 5), 6u);    // 16.93 / 2.609 = 6.49
  EXPECT_EQ(CDecisionTree::scaleCount(1, 5), 4u);    // 3.83
  EXPECT_EQ(CDecisionTree::scaleCount(0, 5), 0u);
  EXPECT_EQ(CDecisionTree::scaleCount(3, 0), 0u);
}

// bank above 1 -> cash above 0 -> yes; everything else no.
class SmallTree : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = packAll({inner(1, 1, 1, 2), leaf(false), inner(2, 0, 3, 4), leaf(false), leaf(true)});
    ASSERT_EQ(data_.loadTable(3, table_.data(), table_.size(), kWords, 3), 0);
    ASSERT_EQ(tree_.setData(&data_), 0);
  }
  std::vector<uint32_t> table_;
  CTreeData data_{0};
  CDecisionTree tree_;
};

TEST_F(SmallTree, CountsWalksAndAnswersItsCategory) {
  feedText(tree_, "bank bank cash ok zz 2019 123 bank");
  // "ok", "zz" are two bytes; digits are no words: only the three count.
  EXPECT_EQ(tree_.getTotal(), 4u);
  // The end marker scaled the counts in place: bank 3 of 4, cash 1 of 4.
  EXPECT_EQ(tree_.getCount(1), 9u);
  // With a total of 4 the divisor is 1 + ln 4 = 2.386: bank is 20.99 / 2.386 = 8.79, so 9, and
  // cash is 10 / 2.386 = 4.19, so 4.
  EXPECT_EQ(tree_.getCount(2), 4u);
  EXPECT_EQ(tree_.getCount(0), 0u);
  EXPECT_EQ(tree_.getResult(), 3u);
}

TEST_F(SmallTree, WordsOutsideTheVocabularyStillLowerTheShare) {
  feedText(tree_, "bank cash");
  EXPECT_EQ(tree_.getResult(), 3u);  // bank 6 > 1
  CDecisionTree diluted;
  ASSERT_EQ(diluted.setData(&data_), 0);
  std::string text = "bank cash";
  // Each "extra" raises only the total. At 3002 words the divisor is about 9.01, so a single
  // "bank" comes to 1.11 and rounds to 1.
  for (int i = 0; i < 3000; ++i) text += " extra";
  feedText(diluted, text);
  EXPECT_EQ(diluted.getTotal(), 3002u);
  EXPECT_EQ(diluted.getResult(), 0u);  // bank scales to 1, not above 1
}

TEST_F(SmallTree, StopWordsAndBadDataChangeNothing) {
  CClassifierToken token;
  const char* bank = "bank";
  token.start = bank;
  token.length = 4;
  token.kind = kTokenLetters;
  // Set by hand, without the tokenizer: "bank" is in the vocabulary, so only this flag can keep it
  // from being counted.
  token.stopWord = true;
  tree_.feed(token);
  EXPECT_EQ(tree_.getTotal(), 0u);
  EXPECT_EQ(tree_.setData(nullptr), kTreeDataInvalid);

  // An emptied tree never decides, and the walk answers no.
  data_.emptyNodes();
  CDecisionTree empty;
  // setData takes data whose nodes were emptied; the lack of nodes shows only in the walk.
  ASSERT_EQ(empty.setData(&data_), 0);
  feedText(empty, "bank bank cash");
  EXPECT_EQ(empty.getResult(), 0u);
  EXPECT_EQ(empty._walk(), -301);  // loaded, but no node 0: an error result, not an exception

  CDecisionTree kindZero;
  ASSERT_EQ(kindZero.setData(getTreeData(0)), 0);
  feedText(kindZero, "bank bank cash");
  EXPECT_EQ(kindZero.getResult(), 0u);
  // With the kind 0 data the words are not even counted.
  EXPECT_EQ(kindZero.getTotal(), 0u);
}

}  // namespace
