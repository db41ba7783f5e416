// The kind store's lock: readers never see a writer's change half made, and
// writers exclude each other, with more threads than counter slots.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "engines/localcache/read_mostly_lock.h"

namespace {

TEST(ReadMostlyLock, ReadersSeeWholeChangesAndWritersExcludeEachOther) {
  CReadMostlyLock lock;
  uint64_t a = 0;  // plain data: a data race would show under ThreadSanitizer
  uint64_t b = 0;
  std::atomic<bool> done{false};
  std::atomic<int64_t> torn{0};
  std::atomic<int64_t> reads{0};
  constexpr int kWrites = 3000;

  std::vector<std::thread> threads;
  for (int t = 0; t < 40; ++t) {  // more threads than slots: slots are shared
    threads.emplace_back([&] {
      while (!done.load(std::memory_order_acquire)) {
        CReadMostlyLock::Shared hold(lock);
        if (a != b) torn.fetch_add(1);
        reads.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&] {
      for (int i = 0; i < kWrites; ++i) {
        CReadMostlyLock::Exclusive hold(lock);
        ++a;
        ++b;
      }
    });
  }
  for (auto& w : writers) w.join();
  done.store(true, std::memory_order_release);
  for (auto& t : threads) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(a, 2u * kWrites);
  EXPECT_EQ(b, 2u * kWrites);
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
