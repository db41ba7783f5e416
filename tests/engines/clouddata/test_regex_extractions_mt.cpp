// The extraction pass on several host threads at once: one set of compiled
// expressions and normalisers, an item per thread, the same values for all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engines/clouddata/regex_extractions.h"
#include "orvelbr/breaker_world.h"

using namespace orvel_test;

namespace {

// Breaks 32 copies of one message on the main thread, then lets four threads repeat the
// extraction, each on its own eight items but with the same compiled expressions and normalisers.
// After the join, item 0 is checked for known values and the items are compared with it.
class RegexExtractionsThreads : public BreakerWorld {};

TEST_F(RegexExtractionsThreads, ItemsOfManyThreadsGetTheSameValues) {
  std::filesystem::copy_file(std::string(ORVEL_SOURCE_DIR) + "/data/asextract.ini", data_ / "asextract.ini");
  ASSERT_EQ(applyBreaker(), 0) << lastErrorMessage();
  const std::string message =
      "Subject: Offer\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Call +1 (555) 123-4567, QQ 12345678, "
      "pay 1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa, mail joe@example.com</p>\r\n";
  constexpr int kThreads = 4, kPerThread = 8;
  std::vector<CEmlItem*> items;
  for (int i = 0; i < kThreads * kPerThread; ++i) {
    items.push_back(item(message));
    ASSERT_EQ(breaker_->Break(kSession, 1, items.back()), 0) << lastErrorMessage();
  }
  const auto* shared = breaker_->shared();
  std::vector<std::thread> threads;
  // Thread t takes items 8t to 8t + 7, for t = 2 items 16 to 23, so no item is touched by two
  // threads. t is captured by value because the loop goes on changing it.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        CloudUtils::storeRegexExtractions(items[t * kPerThread + i], shared->extractRegexes,
                                          shared->regexMaxBufferSize, shared->phoneQQ, shared->crypto);
    });
  // The items are read only after the threads have ended.
  for (auto& thread : threads) thread.join();
  const std::string first = textProp(items[0], nsBBItem::EmlExtractedValues);
  EXPECT_NE(first.find("\"email\":[\"joe@example.com\"]"), std::string::npos) << first;
  EXPECT_NE(first.find("15551234567"), std::string::npos) << first;
  for (CEmlItem* it : items) EXPECT_EQ(textProp(it, nsBBItem::EmlExtractedValues), first);
}

}  // namespace
