// The kind store under threads: lookups with a hit limit while another thread
// keeps storing the same key, and lookups racing trims.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engines/localcache/localcache.h"
#include "support/test_host.h"

namespace {

TEST(LocalCacheThreads, HitLimitHoldsPerStoredItemWhileTheKeyIsStoredAgain) {
  CLocalCache<std::string> store;
  constexpr int32_t kLimit = 3;
  constexpr int kGenerations = 20000;  // answers 1..kGenerations, each stored once
  store.SetMaxHitCount(kLimit);
  const std::string key = "http://example.com/";
  auto served = std::make_unique<std::atomic<int32_t>[]>(kGenerations + 1);
  std::atomic<bool> done{false};

  std::vector<std::thread> finders;
  for (int t = 0; t < 4; ++t) {
    finders.emplace_back([&] {
      while (!done.load(std::memory_order_acquire)) {
        uint16_t answer = 0;
        if (store.Find(key, answer)) served[answer].fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  std::thread adder([&] {
    for (int g = 1; g <= kGenerations; ++g) {
      ASSERT_TRUE(store.Add(key, static_cast<uint16_t>(g)));
      if (g % 64 == 0) std::this_thread::yield();
    }
    done.store(true, std::memory_order_release);
  });
  adder.join();
  for (auto& f : finders) f.join();

  int64_t total = 0;
  for (int g = 0; g <= kGenerations; ++g) {
    ASSERT_LE(served[g].load(), kLimit) << "answer " << g;
    total += served[g].load();
  }
  EXPECT_EQ(served[0].load(), 0);  // never an answer that was not stored
  EXPECT_GT(total, 0);
  EXPECT_LE(store.GetCount(), 1u);
}

TEST(LocalCacheThreads, LookupsRaceAddsAndTrims) {
  CLocalCache<uint64_t> store;
  store.SetMaxCount(64);
  std::atomic<bool> done{false};
  std::atomic<int64_t> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      uint64_t i = static_cast<uint64_t>(t);
      while (!done.load(std::memory_order_acquire)) {
        uint16_t answer = 0;
        const uint64_t key = (i++ * 7919) % 500;
        if (store.Find(key, answer) && answer != static_cast<uint16_t>(key)) wrong.fetch_add(1);
      }
    });
  }
  threads.emplace_back([&] {
    for (uint64_t i = 0; i < 20000; ++i) {
      const uint64_t key = (i * 31) % 500;
      store.Add(key, static_cast<uint16_t>(key));
      if (i % 5000 == 0) store.SetMaxCount(static_cast<int32_t>(16 + i % 64));
      if (i % 777 == 0) store.Remove((i * 13) % 500);
    }
    done.store(true, std::memory_order_release);
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(store.GetCount(), 80u);
}

}  // namespace
