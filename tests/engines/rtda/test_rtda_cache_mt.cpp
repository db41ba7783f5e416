// The answer cache under threads: one thread storing answers while others
// look the same request up with hit limits on every kind it carries.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/json_compat.h"
#include "engines/rtda/rtda_cache.h"

namespace {

// Shares one cache between a writer and four readers. The low hit limits make lookups use up
// entries while the writer puts them back, so both sides change the cache at the same time.
TEST(RtdaCacheThreads, LookupsWhileAnswersAreStored) {
  CRtdaCache cache;
  cache.SetIpMaxHitCount(3);
  cache.SetFiprMaxHitCount(2);
  cache.SetEmailMaxHitCount(5);
  Json::Value request;
  ASSERT_TRUE(jsoncompat::parse(
      std::string(R"({"ip":{"val":[{"ip":"10.0.0.1"}]},"fipr":{"bdzo":1,"bd":"abc"},"email":{"val":["a@b.c"]}})"),
      request, false));
  std::atomic<bool> done{false};
  std::atomic<int64_t> bad{0};
  std::atomic<int64_t> matches{0};

  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      // The writer sets the flag with release order after its last AddData, and the readers load
      // it with acquire order to end their loops.
      while (!done.load(std::memory_order_acquire)) {
        Json::Value answer;
        if (!cache.GetData(request, answer, nullptr, true)) bad.fetch_add(1);
        // An answer without "found" is a normal miss: the entries may be used up or not yet
        // stored.
        if (!answer.isMember("found")) continue;
        matches.fetch_add(1, std::memory_order_relaxed);
        const int score = answer["score"].asInt();
        // The writer's scores are 100 + i % 900, so they run from 100 to 999. A value outside that
        // range would mean a reader saw a damaged entry.
        if (score < 100 || score > 999) bad.fetch_add(1);
      }
    });
  }
  std::thread writer([&] {
    for (int i = 0; i < 3000; ++i) {
      const std::string score = std::to_string(100 + i % 900);
      Json::Value response;
      jsoncompat::parse(R"({"hits":{"ip":{"10.0.0.1":)" + score + R"(},"fipr":{"1_abc":)" + score +
                            R"(},"email":{"a@b.c":)" + score + "}}}",
                        response, false);
      cache.AddData(request, response, true);
    }
    done.store(true, std::memory_order_release);
  });
  // The writer is joined first because it sets the flag that lets the readers finish.
  writer.join();
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
  // Guards against an empty success: without a single match the range check above would never have
  // run.
  EXPECT_GT(matches.load(), 0);
  EXPECT_LE(cache.GetIpCount(), 1u);
  EXPECT_EQ(cache.GetLegitFiprCount(), 0u);  // every answer had hits
}

}  // namespace
