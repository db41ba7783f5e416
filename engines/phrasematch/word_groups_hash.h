// Index of the runs of g consecutive words of a token list.
//
// Every window of g tokens becomes a group node in the bucket of the sum of
// its g hashes (32-bit wrap-around) modulo the table size; a phrase
// (CTokenHashArray) is then found by looking in the bucket of its first g
// hashes. Group nodes come from blocks of 100 and are released only with the
// table. The token list must outlive the table (nodes point into it).
//
// BuildHash is linear in the list length (the window sum is kept rolling);
// Contains walks one bucket chain.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/host_alloc.h"
#include "engines/phrasematch/tokenized_text.h"

struct SGroupNode {
  STokenNode* start;  // first word of the group
  STokenNode* after;  // token after the group, null at the end of the list
  SGroupNode* next;   // next group in the same bucket
};

// Hands out group nodes in order from blocks; frees them all at once.
class CGroupNodePool : public ascommon::CHostAllocated {
 public:
  static constexpr uint64_t kDefaultBlockSize = 100;

  CGroupNodePool() : CGroupNodePool(kDefaultBlockSize) {}
  // Throws std::bad_alloc for a block size of 0.
  explicit CGroupNodePool(uint64_t blockSize);
  ~CGroupNodePool();
  CGroupNodePool(const CGroupNodePool&) = delete;
  CGroupNodePool& operator=(const CGroupNodePool&) = delete;

  // A zeroed node, or null when memory fails.
  SGroupNode* take();

 private:
  struct Block {
    SGroupNode* nodes;
    Block* next;
  };

  uint64_t m_blockSize;
  uint64_t m_used = 0;
  Block* m_first = nullptr;
  Block* m_current = nullptr;
  [[maybe_unused]] Block* m_spare = nullptr;  // never filled; kept for the layout
};

class CWordGroupsHash : public ascommon::CHostAllocated {
 public:
  // tableSize buckets (at least 1) of groups of groupSize words. Throws
  // std::bad_alloc when the table cannot be had or the size is below 1; a
  // pool that cannot be had shows later as BuildHash answering -2.
  CWordGroupsHash(int32_t tableSize, uint32_t groupSize);
  ~CWordGroupsHash();
  CWordGroupsHash(const CWordGroupsHash&) = delete;
  CWordGroupsHash& operator=(const CWordGroupsHash&) = delete;

  // Indexes every window of g tokens from first on: k >= g tokens give
  // k - g + 1 groups and add k to the token count; fewer index nothing. A
  // group size of 0 indexes nothing. 0, or -2 when the pool cannot supply a
  // node (the groups indexed so far stay).
  int32_t BuildHash(STokenNode* first);
  // Whether the whole phrase occurs in the indexed text at the start of some
  // group; an empty phrase never matches.
  bool Contains(const CTokenHashArray& phrase) const;

  uint32_t GetTokenCount() const { return m_tokenCount; }
  // Bucket of the sum of the first g hashes (all of them when fewer).
  uint32_t GetBucketIndex(const STokenNode* first) const;
  uint32_t GetBucketIndex(const CTokenHashArray& phrase) const;
  // Empties every bucket (the pool keeps its nodes).
  void Reset();
  // Links a node at the head of the bucket of its start token.
  void AddGroup(SGroupNode* node);
  // True when the phrase is not empty and its hashes equal those of the
  // tokens from start on.
  static bool MatchesAt(const STokenNode* start, const CTokenHashArray& phrase);
  void ReleasePool();

 private:
  STokenNode* m_first = nullptr;
  uint32_t m_groupSize;
  uint32_t m_tokenCount = 0;
  int32_t m_tableSize;
  // A bucket is read only while its bit in m_written is set (written since
  // the table was made or reset): making or emptying a table clears a bit
  // per bucket instead of a pointer. Both live in one block.
  SGroupNode* bucket(uint32_t index) const {
    return (m_written[index >> 6] >> (index & 63)) & 1 ? m_buckets[index] : nullptr;
  }
  void setBucket(uint32_t index, SGroupNode* node) {
    m_written[index >> 6] |= uint64_t{1} << (index & 63);
    m_buckets[index] = node;
  }
  size_t writtenWords() const { return (static_cast<size_t>(m_tableSize) + 63) / 64; }
  SGroupNode** m_buckets = nullptr;
  uint64_t* m_written = nullptr;
  CGroupNodePool* m_pool = nullptr;
};

// The runs of 1, 2 and 3 words of one text, in three tables of
// kWordGroupTableSize buckets each. A table is made on its first use: most
// texts are never indexed, and each table costs a zeroed bucket array.
class CWordGroupTables : public ascommon::CHostAllocated {
 public:
  static constexpr int32_t kWordGroupTableSize = 5000;
  static constexpr uint32_t kTables = 3;

  CWordGroupTables() = default;
  ~CWordGroupTables();
  CWordGroupTables(const CWordGroupTables&) = delete;
  CWordGroupTables& operator=(const CWordGroupTables&) = delete;

  // The table of groups of index + 1 words (index < kTables), made now if it
  // was not; null for an index out of range or when memory fails.
  CWordGroupsHash* get(uint32_t index);
  // The table if it was made, else null.
  const CWordGroupsHash* find(uint32_t index) const { return index < kTables ? m_tables[index] : nullptr; }

 private:
  CWordGroupsHash* m_tables[kTables] = {};
};
