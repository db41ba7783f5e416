#include "engines/phrasematch/word_groups_hash.h"

#include <cstring>
#include <new>

// ---- CGroupNodePool --------------------------------------------------------

CGroupNodePool::CGroupNodePool(uint64_t blockSize) : m_blockSize(blockSize) {
  if (blockSize == 0) throw std::bad_alloc();
}

CGroupNodePool::~CGroupNodePool() {
  Block* block = m_first;
  while (block) {
    Block* next = block->next;
    ascommon::hostFree(block->nodes);
    ascommon::hostFree(block);
    block = next;
  }
}

SGroupNode* CGroupNodePool::take() {
  if (!m_current || m_used == m_blockSize) {
    if (m_blockSize > SIZE_MAX / sizeof(SGroupNode)) return nullptr;
    auto* block = static_cast<Block*>(ascommon::hostAllocNoThrow(sizeof(Block)));
    if (!block) return nullptr;
    block->nodes = static_cast<SGroupNode*>(ascommon::hostAllocNoThrow(m_blockSize * sizeof(SGroupNode)));
    if (!block->nodes) {
      ascommon::hostFree(block);
      return nullptr;
    }
    block->next = nullptr;
    if (m_current) m_current->next = block;
    else m_first = block;
    m_current = block;
    m_used = 0;
  }
  SGroupNode* node = &m_current->nodes[m_used++];
  *node = SGroupNode{nullptr, nullptr, nullptr};
  return node;
}

// ---- CWordGroupsHash -------------------------------------------------------

CWordGroupsHash::CWordGroupsHash(int32_t tableSize, uint32_t groupSize)
    : m_groupSize(groupSize), m_tableSize(tableSize) {
  if (tableSize < 1) throw std::bad_alloc();
  m_pool = new (std::nothrow) CGroupNodePool();
  const size_t pointers = sizeof(SGroupNode*) * static_cast<size_t>(tableSize);
  void* block = ascommon::hostAllocNoThrow(pointers + sizeof(uint64_t) * writtenWords());
  if (!block) {
    delete m_pool;
    throw std::bad_alloc();
  }
  m_buckets = static_cast<SGroupNode**>(block);
  m_written = reinterpret_cast<uint64_t*>(static_cast<char*>(block) + pointers);
  Reset();
}

CWordGroupsHash::~CWordGroupsHash() {
  ReleasePool();
  ascommon::hostFree(m_buckets);
}

void CWordGroupsHash::ReleasePool() {
  delete m_pool;
  m_pool = nullptr;
}

void CWordGroupsHash::Reset() { std::memset(m_written, 0, sizeof(uint64_t) * writtenWords()); }

uint32_t CWordGroupsHash::GetBucketIndex(const STokenNode* first) const {
  uint32_t sum = 0;
  uint32_t taken = 0;
  for (const STokenNode* node = first; node && taken < m_groupSize; node = node->next, ++taken) sum += node->hash;
  return sum % static_cast<uint32_t>(m_tableSize);
}

uint32_t CWordGroupsHash::GetBucketIndex(const CTokenHashArray& phrase) const {
  uint32_t sum = 0;
  const uint64_t n = phrase.count() < m_groupSize ? phrase.count() : m_groupSize;
  for (uint64_t i = 0; i < n; ++i) sum += phrase.hashes()[i];
  return sum % static_cast<uint32_t>(m_tableSize);
}

void CWordGroupsHash::AddGroup(SGroupNode* node) {
  if (!node) return;
  const uint32_t index = GetBucketIndex(node->start);
  node->next = bucket(index);
  setBucket(index, node);
}

int32_t CWordGroupsHash::BuildHash(STokenNode* first) {
  m_first = first;
  if (m_groupSize == 0) return 0;
  // The first window: g tokens ending at `last`.
  STokenNode* last = first;
  uint32_t sum = 0;
  if (!last) return 0;
  sum += last->hash;
  for (uint32_t i = 1; i < m_groupSize; ++i) {
    ++m_tokenCount;
    last = last->next;
    if (!last) return 0;
    sum += last->hash;
  }
  STokenNode* start = first;
  while (true) {
    ++m_tokenCount;
    SGroupNode* node = m_pool ? m_pool->take() : nullptr;
    if (!node) return -2;
    node->start = start;
    node->after = last->next;
    const uint32_t index = sum % static_cast<uint32_t>(m_tableSize);
    node->next = bucket(index);
    setBucket(index, node);
    if (!last->next) return 0;
    last = last->next;
    sum += last->hash;
    sum -= start->hash;
    start = start->next;
  }
}

bool CWordGroupsHash::MatchesAt(const STokenNode* start, const CTokenHashArray& phrase) {
  if (phrase.count() == 0 || !phrase.hashes()) return false;
  const STokenNode* node = start;
  for (uint64_t i = 0; i < phrase.count(); ++i, node = node->next) {
    if (!node || node->hash != phrase.hashes()[i]) return false;
  }
  return true;
}

bool CWordGroupsHash::Contains(const CTokenHashArray& phrase) const {
  if (phrase.count() == 0 || !phrase.hashes()) return false;
  for (const SGroupNode* node = bucket(GetBucketIndex(phrase)); node; node = node->next) {
    if (node->start && MatchesAt(node->start, phrase)) return true;
  }
  return false;
}

// ---- CWordGroupTables ------------------------------------------------------

CWordGroupTables::~CWordGroupTables() {
  for (CWordGroupsHash* table : m_tables) delete table;
}

CWordGroupsHash* CWordGroupTables::get(uint32_t index) {
  if (index >= kTables) return nullptr;
  if (!m_tables[index]) {
    try {
      m_tables[index] = new CWordGroupsHash(kWordGroupTableSize, index + 1);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return m_tables[index];
}
