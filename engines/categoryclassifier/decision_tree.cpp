/*
 * Unpacks decision trees from tables of 32-bit words and runs them over the word counts of one
 * text. CTreeData holds the nodes and borrows the table and vocabulary; CDecisionTree borrows a
 * CTreeData and owns the counts. setData comes first, then the word tokens, then one end token,
 * which scales the counts, walks from node 0 and sets the result. The scaled values overwrite the
 * raw counts, so a detector serves one text until setData is called again.
 */
#include "engines/categoryclassifier/decision_tree.h"

#include <cmath>
#include <cstring>

#include "engines/categoryclassifier/classifier_tokenizer.h"
#include "engines/categoryclassifier/classifier_trees.h"
#include "engines/categoryclassifier/classifier_words.h"

namespace {

struct SBuiltInTree {
  const uint32_t* table;
  // Counts the 32-bit entries of the table, two for each node, not the words of the vocabulary.
  uint64_t words;
  const ascommon::sstring* vocabulary;
};

// By kind: 1 extortion, 2 dating, 3 pharma, 4 nigerian.
const SBuiltInTree* builtInTree(uint32_t kind) {
  using namespace categoryclassifier;
  static const SBuiltInTree trees[4] = {
      {kExtortionTree, kExtortionTreeWords, kExtortionWords},
      {kDatingTree, kDatingTreeWords, kDatingWords},
      {kPharmaTree, kPharmaTreeWords, kPharmaWords},
      {kNigerianTree, kNigerianTreeWords, kNigerianWords},
  };
  return kind >= 1 && kind <= 4 ? &trees[kind - 1] : nullptr;
}

// Index 0 is the root and can be no node's child, so two zeros mark a leaf without ambiguity.
bool isLeaf(const DTreeNode& node) { return node.left == 0 && node.right == 0; }

}  // namespace

// The limits are the widths of the packed fields: 16 bits for the feature and both children, 8 for
// the threshold. Whatever unpackNode yields fits them, so the test matters most to packNode.
bool isValidNode(const DTreeNode& node) {
  return node.feature <= 0xFFFF && node.threshold <= 0xFF && node.left <= 0xFFFF && node.right <= 0xFFFF;
}

// For example 0x03010005 and 0x00020001 give feature 5, verdict true, threshold 3, left 1 and
// right 2.
void unpackNode(uint32_t word0, uint32_t word1, DTreeNode& out) {
  out.feature = word0 & 0xFFFF;
  out.verdict = (word0 & 0xFF0000) != 0;
  out.threshold = word0 >> 24;
  out.left = word1 & 0xFFFF;
  out.right = word1 >> 16;
}

int32_t packNode(const DTreeNode& node, uint32_t& word0, uint32_t& word1) {
  // Checked first, since a value too wide for its field would spill into its neighbour's bits.
  if (!isValidNode(node)) return kTreeDataInvalid;
  word0 = node.feature | (node.verdict ? 1u << 16 : 0u) | (node.threshold << 24);
  word1 = node.left | (node.right << 16);
  return 0;
}

// ---- CTreeData -------------------------------------------------------------

CTreeData::CTreeData(uint32_t kind) { load(kind); }

void CTreeData::load(uint32_t kind) {
  const SBuiltInTree* tree = builtInTree(kind);
  if (tree) {
    loadTable(kind, tree->table, tree->words, tree->vocabulary, categoryclassifier::kVocabularySize);
  } else {
    // An unknown kind becomes an unloaded tree with id 0 and no nodes, which holdTrees recognises
    // by that id and leaves alone.
    loadTable(0, nullptr, 0, nullptr, 0);
  }
}

// The table and vocabulary are borrowed and must outlive this object: after the nodes have been
// emptied, _unpackNodes reads the same table again.
int32_t CTreeData::loadTable(uint32_t kind, const uint32_t* table, uint64_t words,
                             const ascommon::sstring* vocabulary, uint64_t vocabularySize) {
  m_treeId = kind;
  m_category = kind;
  m_table = table;
  m_tableWords = words;
  m_vocabulary = vocabulary;
  m_vocabularySize = vocabulary ? vocabularySize : 0;
  const int32_t result = _unpackNodes();
  m_loaded = result == 0;
  return result;
}

int32_t CTreeData::_unpackNodes() {
  m_nodes.removeAll();
  if (!m_table) return kTreeDataInvalid;
  // An odd last word is ignored: 7 words give 3 nodes.
  const uint64_t count = m_tableWords / 2;
  // Children are 16-bit indexes, so 65,536 nodes, 0 to 65,535, are the most that can be reached.
  if (count > 0xFFFF + 1) return kTreeDataInvalid;
  // All nodes in one block, so a failed allocation fails the load instead of
  // leaving a node out and shifting the indexes after it.
  if (count > 0 && m_nodes.setSize(count) != 0) return -2;
  for (uint64_t i = 0; i < count; ++i) {
    DTreeNode node;
    unpackNode(m_table[2 * i], m_table[2 * i + 1], node);
    bool valid = isValidNode(node);
    if (valid && !isLeaf(node)) {
      // Children strictly after their parent and inside the table keep every
      // walk finite and in bounds; the feature indexes the counts.
      valid = node.left > i && node.right > i && node.left < count && node.right < count &&
              node.feature < m_vocabularySize;
    }
    if (!valid || m_nodes.add(node) != 0) {
      // The add is tried only for a valid node, so valid still being true here means that memory
      // failed.
      const int32_t code = valid ? -2 : kTreeDataInvalid;
      m_nodes.removeAll();
      return code;
    }
  }
  return 0;
}

// ---- CDecisionTree ---------------------------------------------------------

CDecisionTree::~CDecisionTree() { ascommon::hostFree(m_counts); }

int32_t CDecisionTree::setData(CDetectorData* data) {
  // Null or data of another type is refused before anything is freed, so the detector keeps its
  // earlier state.
  auto* tree = dynamic_cast<CTreeData*>(data);
  if (!tree) return kTreeDataInvalid;
  ascommon::hostFree(m_counts);
  // Cleared at once, so that a failed allocation below leaves nothing for the destructor to free
  // twice.
  m_counts = nullptr;
  m_data = tree;
  m_total = 0;
  m_result = 0;
  const uint64_t size = tree->getVocabularySize();
  if (size > 0) {
    m_counts = static_cast<uint64_t*>(ascommon::hostAllocNoThrow(size * sizeof(uint64_t)));
    if (!m_counts) {
      m_data = nullptr;
      return -2;
    }
    std::memset(m_counts, 0, size * sizeof(uint64_t));
  }
  return 0;
}

// Gives the raw count while words are being fed and the scaled value after the end token; an index
// out of range gives 0.
uint64_t CDecisionTree::getCount(uint64_t index) const {
  return m_data && m_counts && index < m_data->getVocabularySize() ? m_counts[index] : 0;
}

bool CDecisionTree::findWord(const ascommon::sstring& word, uint64_t& index) const {
  if (!m_data) return false;
  return findInWordList(m_data->getVocabulary(), m_data->getVocabularySize(), word.c_str() ? word.c_str() : "",
                        word.length(), &index);
}

void CDecisionTree::feedWord(const ascommon::sstring& word) { _feedBytes(word.c_str(), word.length()); }

void CDecisionTree::_feedBytes(const char* bytes, uint64_t length) {
  // Length is in bytes, so "at" is skipped and does not enter the total either. A longer word
  // outside the vocabulary still raises m_total and so lowers the weight of the words that are
  // found.
  if (length <= 2 || !bytes || !m_data || !m_data->getVocabulary() || !m_counts) return;
  ++m_total;
  uint64_t index = 0;
  if (findInWordList(m_data->getVocabulary(), m_data->getVocabularySize(), bytes, length, &index)) ++m_counts[index];
}

void CDecisionTree::feed(const CClassifierToken& token) {
  if (token.kind == kTokenEnd) {
    // A tree without nodes, never loaded or since emptied, gives no verdict and leaves the counts
    // raw.
    if (!m_data || m_data->getNodeCount() == 0) return;
    _scaleCounts();
    // A negative verdict and the error code -301 both leave the result at 0.
    if (_walk() == 1) m_result = m_data->getCategory();
    return;
  }
  if (token.stopWord) return;
  // Looked up in place: no copy of the word per token.
  if (token.kind == kTokenLetters || token.kind == kTokenMixed) _feedBytes(token.start, token.length);
}

// Logarithms damp repetition and text length. Count 3 of 100 gives 2.0986 * 10 / 5.6052 = 3.74,
// rounded to 4, and a count equal to the total gives 10. Zeros are answered first because their
// logarithm is not finite; from 1 up the divisor is at least 1.
uint64_t CDecisionTree::scaleCount(uint64_t count, uint64_t total) {
  if (count == 0 || total == 0) return 0;
  const double scaled = (std::log(static_cast<double>(count)) + 1.0) * 10.0 /
                        (std::log(static_cast<double>(total)) + 1.0);
  return static_cast<uint64_t>(std::round(scaled));
}

void CDecisionTree::_scaleCounts() {
  if (!m_counts) return;
  const uint64_t size = m_data->getVocabularySize();
  for (uint64_t i = 0; i < size; ++i) m_counts[i] = scaleCount(m_counts[i], m_total);
}

int32_t CDecisionTree::_walk() const {
  if (!m_data || !m_data->isLoaded()) return 0;
  uint64_t index = 0;
  // Validated children point forward, so node-count steps always suffice.
  for (uint64_t steps = 0; steps <= m_data->getNodeCount(); ++steps) {
    const DTreeNode* node = m_data->getNode(index);
    if (!node) return -301;
    if (isLeaf(*node)) return node->verdict ? 1 : 0;
    // A missing count reads as 0, which is never above the threshold, so the walk goes left.
    const uint64_t value = node->feature < m_data->getVocabularySize() && m_counts ? m_counts[node->feature] : 0;
    // Strictly greater goes right: with threshold 3, a scaled count of 4 goes right and 3 goes
    // left.
    index = value > node->threshold ? node->right : node->left;
  }
  return -301;
}
