// The reader/writer lock of one answer-cache kind store, made for lookups
// from many threads at once: a reader only counts itself in a counter of its
// own (one cache line per slot, threads spread over the slots), so readers on
// different threads never write a shared line and lookups scale with the
// threads. A writer takes the writer section, raises the writer flag and
// waits until every slot is empty; readers that arrive while the flag is up
// step back and wait on the writer section, so writers are never starved.
//
// Rules: holds are not re-entrant (a holder must not take the lock again in
// either mode); a hold is given back by the thread that took it. Nothing here
// throws or allocates. The waits are short by design: the store holds the
// lock only around a few container operations.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class CReadMostlyLock {
 public:
  CReadMostlyLock() = default;
  CReadMostlyLock(const CReadMostlyLock&) = delete;
  CReadMostlyLock& operator=(const CReadMostlyLock&) = delete;

  void lockShared() {
    Slot& slot = slots_[slotIndex()];
    for (;;) {
      slot.readers.fetch_add(1, std::memory_order_seq_cst);
      if (!writing_.load(std::memory_order_seq_cst)) return;
      slot.readers.fetch_sub(1, std::memory_order_release);
      std::lock_guard<std::mutex> wait(writer_);  // until the writer is done
    }
  }
  void unlockShared() { slots_[slotIndex()].readers.fetch_sub(1, std::memory_order_release); }

  void lockExclusive() {
    writer_.lock();
    writing_.store(true, std::memory_order_seq_cst);
    for (Slot& slot : slots_) {
      while (slot.readers.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    }
  }
  void unlockExclusive() {
    writing_.store(false, std::memory_order_release);
    writer_.unlock();
  }

  // Scope guards.
  class Shared {
   public:
    explicit Shared(CReadMostlyLock& lock) : lock_(lock) { lock_.lockShared(); }
    ~Shared() { lock_.unlockShared(); }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

   private:
    CReadMostlyLock& lock_;
  };
  class Exclusive {
   public:
    explicit Exclusive(CReadMostlyLock& lock) : lock_(lock) { lock_.lockExclusive(); }
    ~Exclusive() { lock_.unlockExclusive(); }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;

   private:
    CReadMostlyLock& lock_;
  };

 private:
  static constexpr uint32_t kSlots = 32;
  // Padded rather than aligned: the stores live in host-allocated objects,
  // which guarantee only the standard alignment. Counters 64 bytes apart
  // never share a cache line.
  struct Slot {
    std::atomic<int32_t> readers{0};
    char padding[64 - sizeof(std::atomic<int32_t>)];
  };

  // Each thread keeps one slot for every lock (given out in turn).
  static uint32_t slotIndex() {
    static std::atomic<uint32_t> next{0};
    thread_local const uint32_t index = next.fetch_add(1, std::memory_order_relaxed) % kSlots;
    return index;
  }

  std::array<Slot, kSlots> slots_{};
  std::atomic<bool> writing_{false};
  std::mutex writer_;
};
