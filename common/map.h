// Chained hash map and the key hashes it uses by default.
//
// Contract:
// - A key's bucket is hash(key) modulo the bucket count. The bucket count is
//   fixed at construction (32 by default) or by initHashTable; the map never
//   rehashes by itself, so owners size it for the expected count.
// - Chains keep insertion order, or ascending key order when the map is built
//   sorted: a new node goes before the first key that is not less (K's
//   operator<) than its own. Only that linear walk relies on the order, so an
//   operator< that is not a strict weak order (the byte string's, for unset
//   strings) costs order, never nodes or termination. Iteration (iterators, getKeys) runs bucket 0 to
//   the last bucket, each chain from head to tail.
// - Results: 0; -451 adding a present key (the stored value stays); -450 for an
//   absent key; -2 when the map has no table or a node cannot be allocated
//   (or its key copied).
//   Nothing throws except the constructor, whose throwing allocation of the
//   bucket arrays passes its failure on.
// - Keys compare with K's operator==. Nodes and bucket arrays come from the
//   host services. No locking: an owner that shares a map guards it.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "common/array.h"
#include "common/blackbox_object.h"
#include "common/host_alloc.h"

namespace ascommon {

// ---- Key hashes (all arithmetic modulo 2^32) --------------------------------

// Integer mix for signed keys (and narrower keys widened to 32 bits); the
// shifts are arithmetic. Computed unsigned: the same values without signed
// overflow.
constexpr uint32_t hashInt(int32_t key) noexcept {
  uint32_t x = static_cast<uint32_t>(key);
  x *= 4097u;
  x ^= static_cast<uint32_t>(static_cast<int32_t>(x) >> 22);
  x *= 17u;
  x ^= static_cast<uint32_t>(static_cast<int32_t>(x) >> 9);
  x *= 1025u;
  x ^= static_cast<uint32_t>(static_cast<int32_t>(x) >> 2);
  x *= 129u;
  x ^= static_cast<uint32_t>(static_cast<int32_t>(x) >> 12);
  return x;
}

// The same mix with logical shifts, for unsigned 32-bit keys.
constexpr uint32_t hashUInt(uint32_t key) noexcept {
  uint32_t x = key;
  x *= 4097u;
  x ^= x >> 22;
  x *= 17u;
  x ^= x >> 9;
  x *= 1025u;
  x ^= x >> 2;
  x *= 129u;
  x ^= x >> 12;
  return x;
}

// Signed 16-bit keys: the signed mix on the sign-extended value.
constexpr uint32_t hashInt16(int16_t key) noexcept { return hashInt(key); }

// 64-bit keys: h = 5381, then h * 33 XOR each byte of the value, least
// significant first (the in-memory order here), taken as a signed char.
constexpr uint32_t hashUInt64(uint64_t key) noexcept {
  uint32_t h = 5381;
  for (int i = 0; i < 8; ++i) {
    auto byte = static_cast<signed char>(static_cast<unsigned char>(key >> (8 * i)));
    h = (h * 33u) ^ static_cast<uint32_t>(static_cast<int32_t>(byte));
  }
  return h;
}

// Zero-terminated UTF-16 text: h = 5381, then h * 33 XOR each unit.
constexpr uint32_t hashWideString(const char16_t* text) noexcept {
  uint32_t h = 5381;
  if (!text) return h;
  for (; *text; ++text) h = (h * 33u) ^ static_cast<uint32_t>(*text);
  return h;
}

// The hash a map uses when it is given none: the key's own hash() (the
// strings), else the integer hash that fits the key's width and signedness;
// pointers hash their address as a 64-bit value.
template <typename K>
uint32_t defaultKeyHash(const K& key) noexcept {
  if constexpr (requires { { key.hash() } -> std::convertible_to<uint32_t>; }) {
    return static_cast<uint32_t>(key.hash());
  } else if constexpr (std::is_enum_v<K>) {
    return defaultKeyHash(static_cast<std::underlying_type_t<K>>(key));
  } else if constexpr (std::is_pointer_v<K>) {
    return hashUInt64(reinterpret_cast<uintptr_t>(key));
  } else if constexpr (std::is_integral_v<K> && sizeof(K) < 4) {
    return hashInt(static_cast<int32_t>(key));
  } else if constexpr (std::is_integral_v<K> && sizeof(K) == 4) {
    if constexpr (std::is_signed_v<K>) return hashInt(key);
    else return hashUInt(key);
  } else if constexpr (std::is_integral_v<K> && sizeof(K) == 8) {
    return hashUInt64(static_cast<uint64_t>(key));
  } else {
    static_assert(sizeof(K) == 0, "this key type has no default hash: pass a hash function");
    return 0;
  }
}

// ---- The map ----------------------------------------------------------------

template <typename K, typename V>
class CMap : public CBlackBoxObject {
 public:
  // Scalars are hashed by value, objects by reference.
  using KeyArg = std::conditional_t<std::is_scalar_v<K>, K, const K&>;
  using HashFunction = uint32_t (*)(KeyArg);

  static constexpr uint32_t kDefaultBuckets = 32;

 private:
  struct Node : CHostAllocated {
    Node(const K& k, const V& v) : key(k), value(v) {}
    K key;
    V value;
    Node* next = nullptr;
  };

  template <bool Const>
  class BasicIterator {
    using MapRef = std::conditional_t<Const, const CMap&, CMap&>;
    using ValuePtr = std::conditional_t<Const, const V*, V*>;

   public:
    // Placed on the first node of the first non-empty bucket, or on nothing.
    explicit BasicIterator(MapRef map) noexcept : map_(&map) {
      if (map_->heads_) _settle(0);
    }

    bool isValid() const noexcept { return node_ != nullptr; }
    explicit operator bool() const noexcept { return isValid(); }

    // A copy of the key here; a default key (an unset string) on nothing.
    K key() const { return node_ ? node_->key : K(); }
    // The key and value here, null on nothing.
    const K* keyPtr() const noexcept { return node_ ? &node_->key : nullptr; }
    ValuePtr value() const noexcept { return node_ ? &node_->value : nullptr; }

    // To the successor, else the head of the next non-empty bucket; false when
    // nothing is left. The current node must not have been removed.
    bool next() noexcept {
      if (!node_) return false;
      if (node_->next) {
        node_ = node_->next;
        return true;
      }
      _settle(bucket_ + 1);
      return node_ != nullptr;
    }

    uint32_t getBucket() const noexcept { return bucket_; }

   private:
    void _settle(uint32_t from) noexcept {
      node_ = nullptr;
      for (bucket_ = from; bucket_ < map_->bucketCount_; ++bucket_) {
        if (map_->heads_[bucket_]) {
          node_ = map_->heads_[bucket_];
          return;
        }
      }
    }

    std::conditional_t<Const, const CMap*, CMap*> map_;
    uint32_t bucket_ = 0;
    Node* node_ = nullptr;
  };

 public:
  using CIterator = BasicIterator<false>;
  using CConstIterator = BasicIterator<true>;

  // 32 buckets, unsorted chains. `hash` null selects the key type's default.
  explicit CMap(HashFunction hash = nullptr) : CMap(kDefaultBuckets, false, hash) {}

  // `bucketCount` buckets (0 builds a map without table, whose operations
  // answer -2 until initHashTable gives it one).
  CMap(uint32_t bucketCount, bool sorted, HashFunction hash = nullptr)
      : sorted_(sorted ? 1u : 0u), hash_(hash) {
    if (bucketCount == 0) return;
    size_t bytes = sizeof(Node*) * static_cast<size_t>(bucketCount);
    Node** heads = static_cast<Node**>(hostAlloc(bytes));
    Node** tails = nullptr;
    try {
      tails = static_cast<Node**>(hostAlloc(bytes));
    } catch (...) {
      hostFree(heads);
      throw;
    }
    std::memset(heads, 0, bytes);
    std::memset(tails, 0, bytes);
    heads_ = heads;
    tails_ = tails;
    bucketCount_ = bucketCount;
  }

  CMap(uint32_t bucketCount, HashFunction hash = nullptr) : CMap(bucketCount, false, hash) {}

  CMap(const CMap&) = delete;
  CMap& operator=(const CMap&) = delete;

  ~CMap() override {
    _freeNodes();
    hostFree(heads_);
    hostFree(tails_);
  }

  uint32_t getCount() const noexcept { return count_; }
  uint32_t getBucketCount() const noexcept { return bucketCount_; }
  bool hasTable() const noexcept { return heads_ != nullptr; }
  bool isSorted() const noexcept { return sorted_ != 0; }
  HashFunction getHashFunction() const noexcept { return hash_; }

  // Bucket of `key` in the current table (0 without one).
  uint32_t bucketOf(const K& key) const noexcept {
    return bucketCount_ ? _hash(key) % bucketCount_ : 0;
  }

  // The stored value of `key`, or null (also without table).
  V* lookup(const K& key) noexcept { return _findValue(key, _hash(key)); }
  const V* lookup(const K& key) const noexcept { return const_cast<CMap*>(this)->_findValue(key, _hash(key)); }
  // As lookup, for a key whose default hash (defaultKeyHash) the caller has
  // kept; a map with a hash function of its own hashes the key itself.
  const V* lookup(const K& key, uint32_t defaultHash) const noexcept {
    return const_cast<CMap*>(this)->_findValue(key, hash_ ? hash_(key) : defaultHash);
  }

  // Adds a copy of key and value: 0; -451 when the key is present (its value
  // stays); -2 without table or memory.
  int32_t add(const K& key, const V& value) {
    if (!heads_) return -2;
    uint32_t b = _hash(key) % bucketCount_;
    Node* before = nullptr;  // last node walked
    Node* after = heads_[b];  // where the walk stopped
    for (; after; before = after, after = after->next) {
      if (after->key == key) return -451;
      if (sorted_ && !(after->key < key)) break;
    }
    if (count_ == UINT32_MAX) return -2;
    Node* node = new (std::nothrow) Node(key, value);
    if (!node) return -2;
    // A key type whose copy records a failure instead of throwing (the
    // strings) would leave a node that no lookup reaches.
    if (!(node->key == key)) {
      delete node;
      return -2;
    }
    _link(b, before, node, after);
    ++count_;
    return 0;
  }

  // Replaces the value of a present key: 0; -450 when absent; -2 without table.
  int32_t setAt(const K& key, const V& value) {
    if (!heads_) return -2;
    V* stored = _findValue(key, _hash(key));
    if (!stored) return -450;
    *stored = value;
    return 0;
  }

  // Removes `key` with its value: 0; -450 when absent; -2 without table.
  int32_t removeKey(const K& key) {
    if (!heads_) return -2;
    uint32_t b = _hash(key) % bucketCount_;
    Node* before = nullptr;
    for (Node* node = heads_[b]; node; before = node, node = node->next) {
      if (!(node->key == key)) continue;
      if (before) before->next = node->next;
      else heads_[b] = node->next;
      if (tails_[b] == node) tails_[b] = before;
      --count_;
      delete node;
      return 0;
    }
    return -450;
  }

  // Frees every node and empties every bucket; the table stays. 0, or -2
  // without table.
  int32_t removeAll() {
    if (!heads_) return -2;
    _freeNodes();
    size_t bytes = sizeof(Node*) * static_cast<size_t>(bucketCount_);
    std::memset(heads_, 0, bytes);
    std::memset(tails_, 0, bytes);
    count_ = 0;
    return 0;
  }

  // Rebuilds the table with n buckets, keeping every node (chains stay sorted
  // in a sorted map). n = 0 does nothing. 0, or -2 with the map unchanged.
  int32_t initHashTable(uint32_t n) {
    if (n == 0) return 0;
    size_t bytes = sizeof(Node*) * static_cast<size_t>(n);
    Node** heads = static_cast<Node**>(hostAllocNoThrow(bytes));
    Node** tails = static_cast<Node**>(hostAllocNoThrow(bytes));
    if (!heads || !tails) {
      hostFree(heads);
      hostFree(tails);
      return -2;
    }
    std::memset(heads, 0, bytes);
    std::memset(tails, 0, bytes);
    for (uint32_t b = 0; b < bucketCount_; ++b) {
      Node* node = heads_[b];
      while (node) {
        Node* following = node->next;
        node->next = nullptr;
        _reinsert(heads, tails, _hash(node->key) % n, node);
        node = following;
      }
    }
    hostFree(heads_);
    hostFree(tails_);
    heads_ = heads;
    tails_ = tails;
    bucketCount_ = n;
    return 0;
  }

  // Replaces `out`'s contents with copies of every key in iteration order.
  // 0, or -2 when some key could not be stored (the others are).
  template <uint64_t G>
  int32_t getKeys(CArray<K, G>& out) const {
    out.removeAll();
    if (count_ == 0) return 0;
    int32_t result = 0;
    // One reservation for all keys; if it fails, each add tries on its own.
    out.setSize(count_, false);
    for (CConstIterator it(*this); it.isValid(); it.next()) {
      if (out.add(*it.keyPtr()) != 0) result = -2;
    }
    return result;
  }

 private:
  uint32_t _hash(const K& key) const noexcept {
    return hash_ ? hash_(key) : defaultKeyHash<K>(key);
  }

  V* _findValue(const K& key, uint32_t keyHash) noexcept {
    if (!heads_) return nullptr;
    for (Node* node = heads_[keyHash % bucketCount_]; node; node = node->next) {
      if (node->key == key) return &node->value;
    }
    return nullptr;
  }

  // Links `node` between `before` (null: as head) and `after` (null: as tail).
  void _link(uint32_t b, Node* before, Node* node, Node* after) noexcept {
    node->next = after;
    if (before) before->next = node;
    else heads_[b] = node;
    if (!after) tails_[b] = node;
  }

  // Rehash step: an unsorted map appends; a sorted one places the node before
  // the first key that is not less than its own, as add does.
  void _reinsert(Node** heads, Node** tails, uint32_t b, Node* node) noexcept {
    if (!heads[b]) {
      heads[b] = tails[b] = node;
      return;
    }
    if (!sorted_) {
      tails[b]->next = node;
      tails[b] = node;
      return;
    }
    Node* before = nullptr;
    Node* after = heads[b];
    while (after && after->key < node->key) {
      before = after;
      after = after->next;
    }
    node->next = after;
    if (before) before->next = node;
    else heads[b] = node;
    if (!after) tails[b] = node;
  }

  void _freeNodes() noexcept {
    if (!heads_) return;
    for (uint32_t b = 0; b < bucketCount_; ++b) {
      Node* node = heads_[b];
      while (node) {
        Node* following = node->next;
        delete node;
        node = following;
      }
      heads_[b] = tails_[b] = nullptr;
    }
  }

  uint32_t bucketCount_ = 0;
  uint32_t count_ = 0;
  Node** heads_ = nullptr;
  Node** tails_ = nullptr;
  uint32_t sorted_ = 0;
  HashFunction hash_ = nullptr;
};

}  // namespace ascommon
