// Decision-tree data and the detector that runs one tree over one message.
//
// Contract:
// - CTreeData holds one tree, unpacked from a packed table (classifier_trees.h)
//   and tied to its 400-word vocabulary (classifier_words.h). Unpacking
//   refuses a table whose fields are out of range, whose inner nodes name a
//   feature outside the vocabulary or a child that is not after its parent
//   and inside the table, or whose node array cannot be allocated: the data
//   then stays unloaded and every walk over it answers no. Validated
//   children only point forward, so a walk ends within the node count.
// - CDecisionTree counts the vocabulary words of the tokens it is fed (binary
//   search, byte order), and on the end marker scales the counts to 1..10 by
//   their share of all counted words and walks the tree: a scaled count
//   above a node's threshold goes right, otherwise left; a yes-leaf sets the
//   tree's category as the result. A bad node index is an error result of
//   the walk, never an exception.
// - Threads: tree data are written only while they are built or emptied (by
//   the classifier, under its own lock); any number of detectors read them
//   at once. A detector belongs to one thread and one classification.
// - Work: a look-up is O(log 400); a walk visits at most depth + 1 nodes.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/host_alloc.h"
#include "common/sstring.h"

struct CClassifierToken;

// Answer of a failed unpacking: no table, or a node out of range.
inline constexpr int32_t kTreeDataInvalid = 101;

struct DTreeNode {
  uint32_t feature = 0;
  uint32_t threshold = 0;
  bool verdict = false;
  uint32_t left = 0;
  uint32_t right = 0;
};

// The field ranges of the packed format: feature and children 16 bits,
// threshold 8 bits.
bool isValidNode(const DTreeNode& node);
// Unpacks one node from its two words.
void unpackNode(uint32_t word0, uint32_t word1, DTreeNode& out);
// Packs one node; 0, or kTreeDataInvalid when a field does not fit.
int32_t packNode(const DTreeNode& node, uint32_t& word0, uint32_t& word1);

class CDetectorData : public ascommon::CHostAllocated {
 public:
  virtual ~CDetectorData() = default;
};

class CTreeData final : public CDetectorData {
 public:
  // Loads the built-in tree of this kind (1 to 4); any other kind gives the
  // empty tree data.
  explicit CTreeData(uint32_t kind);
  ~CTreeData() override = default;
  CTreeData(const CTreeData&) = delete;
  CTreeData& operator=(const CTreeData&) = delete;

  void load(uint32_t kind);
  // Binds a table of its own (the tests' trees) and unpacks it; the table
  // and vocabulary are borrowed and must outlive the data. 0 or the
  // unpacking's code.
  int32_t loadTable(uint32_t kind, const uint32_t* table, uint64_t words, const ascommon::sstring* vocabulary,
                    uint64_t vocabularySize);
  // Empties the node array; the table stays bound, so unpacking again
  // restores the tree.
  void emptyNodes() { m_nodes.removeAll(); }
  // 0; kTreeDataInvalid without a table or for a node out of range; -2 when
  // the node array cannot be allocated. Never leaves a partial array.
  int32_t _unpackNodes();

  uint32_t getTreeId() const { return m_treeId; }
  uint32_t getCategory() const { return m_category; }
  uint64_t getVocabularySize() const { return m_vocabularySize; }
  uint64_t getNodeCount() const { return m_nodes.getSize(); }
  bool isLoaded() const { return m_loaded; }
  const ascommon::sstring* getVocabulary() const { return m_vocabulary; }
  // The node at index, or null past the array.
  const DTreeNode* getNode(uint64_t index) const {
    return index < m_nodes.getSize() ? m_nodes.getData() + index : nullptr;
  }

 private:
  ascommon::CArray<DTreeNode, 64> m_nodes;
  const ascommon::sstring* m_vocabulary = nullptr;
  bool m_loaded = false;
  uint32_t m_treeId = 0;
  uint32_t m_category = 0;
  const uint32_t* m_table = nullptr;
  uint64_t m_vocabularySize = 0;
  uint64_t m_tableWords = 0;
};

class CDetector : public ascommon::CHostAllocated {
 public:
  virtual ~CDetector() = default;
  virtual uint32_t getResult() = 0;
  virtual void feed(const CClassifierToken& token) = 0;
  virtual int32_t setData(CDetectorData* data) = 0;
};

class CDecisionTree final : public CDetector {
 public:
  CDecisionTree() = default;
  ~CDecisionTree() override;
  CDecisionTree(const CDecisionTree&) = delete;
  CDecisionTree& operator=(const CDecisionTree&) = delete;

  uint32_t getResult() override { return m_result; }
  void feed(const CClassifierToken& token) override;
  // kTreeDataInvalid for null or data that is not a tree; -2 when the counts
  // cannot be allocated; 0 bound, every count zero.
  int32_t setData(CDetectorData* data) override;

  // The word step of feed.
  void feedWord(const ascommon::sstring& word);
  bool findWord(const ascommon::sstring& word, uint64_t& index) const;
  // round((ln count + 1) * 10 / (ln total + 1)), halves away from zero; 0 for
  // a zero count or total.
  static uint64_t scaleCount(uint64_t count, uint64_t total);
  const CTreeData* getData() const { return m_data; }
  uint64_t getTotal() const { return m_total; }
  // The count of vocabulary position index (scaled after the end marker).
  uint64_t getCount(uint64_t index) const;

  // 1 yes, 0 no, -301 for a node index past the array.
  int32_t _walk() const;

 private:
  void _feedBytes(const char* bytes, uint64_t length);
  void _scaleCounts();

  CTreeData* m_data = nullptr;
  uint64_t* m_counts = nullptr;
  uint64_t m_total = 0;
  uint32_t m_result = 0;
};
