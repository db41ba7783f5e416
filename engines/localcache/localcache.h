// One bounded table of cloud answers for one kind of message feature: a key
// (an IP address, a URL, a fingerprint text ...) maps to the 16-bit answer the
// cloud gave for it and the moment it was stored.
//
// Limits: at most maxCount items (10000 at construction), each forgotten once
// it is maxAge whole seconds old (900) and after serving maxHitCount lookups
// (-1: no limit; 0 or less means none). maxCount 0 keeps nothing; maxAge 0
// drops every item by the next trim, the one Add has just stored included.
// Storing a key again replaces its item with a fresh stamp and no hits.
//
// Work: the index is ordered (logarithmic look-ups); the list holds the items
// newest first, so both trims take items from the back and touch only what
// they drop plus one. A lookup trims only when something is due (too many
// items, or the oldest one too old), so lookups of a settled store take the
// shared hold only and run side by side.
//
// Hit limit: hits are counted under the shared hold; exactly maxHitCount
// lookups get the answer, and the one that reaches the limit removes the
// item under the exclusive hold (only when the key still names that very
// item: a newer Add in between is left alone).
//
// Threads: every operation may run on any thread at once; each takes the
// store's own lock (reads shared, changes exclusive; read_mostly_lock.h, whose
// shared holds touch no line another thread writes) and never holds another
// store's lock. The store must outlive every call on it. Add, Find, Remove
// and EraseExtraItems catch standard exceptions (memory), trace them and
// answer their failure value.
//
// The clock is injectable for tests; it defaults to ascommon::timeStamp.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <utility>

#include "common/as_services.h"
#include "common/files.h"
#include "common/host_alloc.h"
#include "engines/localcache/read_mostly_lock.h"

template <typename Key>
class CLocalCache : public ascommon::CHostAllocated {
 public:
  // Fills a stamp's counter; 0 on success (the signature of ascommon::timeStamp).
  using Clock = int (*)(ascommon::STimeStamp*);

  explicit CLocalCache(Clock clock = &ascommon::timeStamp) : clock_(clock) {
    CReadMostlyLock::Exclusive guard(lock_);
    maxCount_ = 10000;
    maxAge_ = 900;
    maxHitCount_ = -1;
  }
  CLocalCache(const CLocalCache&) = delete;
  CLocalCache& operator=(const CLocalCache&) = delete;

  // Stores key -> answer at the front. True also when maxCount is 0 (nothing
  // kept); false on a failure.
  bool Add(const Key& key, uint16_t answer) {
    try {
      CReadMostlyLock::Exclusive guard(lock_);
      if (maxCount_ < 1) return true;
      ascommon::STimeStamp stamp{};
      clock_(&stamp);
      auto found = index_.find(key);
      items_.emplace_front(key, answer, stamp, ++serial_);
      if (found != index_.end()) {
        items_.erase(found->second);
        found->second = items_.begin();
      } else {
        try {
          index_.emplace(key, items_.begin());
        } catch (...) {
          items_.pop_front();
          throw;
        }
      }
      _eraseHeld();
      return true;
    } catch (const std::exception& e) {
      AS_TRACE(AS_TRACE_INFO, "Exception raised when trying to add item to cache! Exception message: %s", e.what());
      return false;
    }
  }

  // The answer stored for key. Counts a hit when a hit limit is set.
  bool Find(const Key& key, uint16_t& answer) {
    try {
      uint64_t spentSerial = 0;
      bool found = false;
      bool due = false;
      {
        CReadMostlyLock::Shared guard(lock_);
        if (index_.empty()) return false;
        due = _trimDue();
        if (!due) found = _findHeld(key, answer, spentSerial);
      }
      if (due) {
        // An expired item never answers: trim first, then look.
        if (EraseExtraItems() < 0) return false;
        CReadMostlyLock::Shared guard(lock_);
        found = _findHeld(key, answer, spentSerial);
      }
      if (spentSerial != 0) {
        // This lookup reached the hit limit: drop that item, unless the key
        // has been stored again (or removed) since.
        CReadMostlyLock::Exclusive guard(lock_);
        auto it = index_.find(key);
        if (it != index_.end() && it->second->serial == spentSerial) _removeHeld(it);
      }
      return found;
    } catch (const std::exception& e) {
      AS_TRACE(AS_TRACE_INFO, "Exception raised when trying to retrieve item from cache! Exception message: %s",
               e.what());
      return false;
    }
  }

  void Remove(const Key& key) {
    try {
      {
        CReadMostlyLock::Shared guard(lock_);
        if (index_.empty() || index_.find(key) == index_.end()) return;
      }
      CReadMostlyLock::Exclusive guard(lock_);
      auto it = index_.find(key);
      if (it != index_.end()) _removeHeld(it);
    } catch (const std::exception& e) {
      AS_TRACE(AS_TRACE_INFO, "Exception raised when trying to remove item from cache! Exception message: %s",
               e.what());
    }
  }

  // Drops the items beyond maxCount, then those maxAge seconds old or older.
  // The number removed, or -1 on a failure.
  int32_t EraseExtraItems() {
    try {
      CReadMostlyLock::Exclusive guard(lock_);
      return _eraseHeld();
    } catch (const std::exception& e) {
      AS_TRACE(AS_TRACE_INFO, "Exception raised when trying to erase extra cache items! Exception message: %s",
               e.what());
      return -1;
    }
  }

  bool Clear() {
    CReadMostlyLock::Exclusive guard(lock_);
    index_.clear();
    items_.clear();
    return true;
  }

  uint32_t GetCount() {
    CReadMostlyLock::Shared guard(lock_);
    return static_cast<uint32_t>(items_.size());
  }

  // Negative: false, nothing changes. Otherwise true only when the new limit
  // removed at least one item.
  bool SetMaxCount(int32_t n) {
    if (n < 0) return false;
    {
      CReadMostlyLock::Exclusive guard(lock_);
      maxCount_ = n;
    }
    return EraseExtraItems() > 0;
  }

  // Negative: false, nothing changes. Otherwise true unless the trim failed.
  bool SetMaxAge(int32_t seconds) {
    if (seconds < 0) return false;
    {
      CReadMostlyLock::Exclusive guard(lock_);
      maxAge_ = seconds;
    }
    return EraseExtraItems() >= 0;
  }

  // Any value; items that already served n lookups go at their next one.
  bool SetMaxHitCount(int32_t n) {
    CReadMostlyLock::Exclusive guard(lock_);
    maxHitCount_ = n;
    return true;
  }

 private:
  struct SCacheItem {
    SCacheItem(const Key& k, uint16_t a, const ascommon::STimeStamp& s, uint64_t n)
        : key(k), answer(a), stamp(s), serial(n) {}
    Key key;
    uint16_t answer;
    ascommon::STimeStamp stamp;
    std::atomic<int32_t> hits{0};    // counted under the shared hold
    std::atomic<bool> spent{false};  // a lookup reached the hit limit
    uint64_t serial;                 // tells a replaced item from the current one
  };
  using ItemList = std::list<SCacheItem, ascommon::host_allocator<SCacheItem>>;
  using Index = std::map<Key, typename ItemList::iterator, std::less<Key>,
                         ascommon::host_allocator<std::pair<const Key, typename ItemList::iterator>>>;

  // Under the shared hold: whether a trim would remove anything.
  bool _trimDue() {
    if (items_.size() > static_cast<uint64_t>(maxCount_)) return true;
    if (items_.empty()) return false;
    ascommon::STimeStamp now{};
    clock_(&now);
    return _ageOf(now, items_.back()) >= maxAge_;
  }

  static int32_t _ageOf(const ascommon::STimeStamp& now, const SCacheItem& item) {
    ascommon::STimeStamp diff{};
    ascommon::timeDiff(&now, &item.stamp, &diff);
    return diff.seconds;
  }

  // Under the shared hold. A lookup that reaches the hit limit claims the
  // item and reports its serial; one after that finds nothing.
  bool _findHeld(const Key& key, uint16_t& answer, uint64_t& spentSerial) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    SCacheItem& item = *it->second;
    if (maxHitCount_ > 0) {
      const int32_t hits = item.hits.fetch_add(1, std::memory_order_relaxed) + 1;
      if (hits >= maxHitCount_) {
        if (item.spent.exchange(true, std::memory_order_acq_rel)) return false;
        spentSerial = item.serial;
      }
    }
    answer = item.answer;
    return true;
  }

  // Under the exclusive hold.
  void _removeHeld(typename Index::iterator it) {
    items_.erase(it->second);
    index_.erase(it);
  }

  int32_t _eraseHeld() {
    int32_t removed = 0;
    while (items_.size() > static_cast<uint64_t>(maxCount_)) {
      _dropBack();
      ++removed;
    }
    ascommon::STimeStamp now{};
    clock_(&now);
    while (!items_.empty() && _ageOf(now, items_.back()) >= maxAge_) {
      _dropBack();
      ++removed;
    }
    return removed;
  }

  void _dropBack() {
    index_.erase(items_.back().key);
    items_.pop_back();
  }

  int32_t maxCount_ = 0;
  int32_t maxAge_ = 0;
  int32_t maxHitCount_ = 0;
  CReadMostlyLock lock_;
  ItemList items_;
  Index index_;
  uint64_t serial_ = 0;
  Clock clock_;
};
