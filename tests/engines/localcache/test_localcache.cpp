// The answer-cache kind store: its three limits (count, age, hits), the order
// of its items, the setters' results and failures inside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/sstring.h"
#include "engines/localcache/localcache.h"
#include "support/fake_clock.h"
#include "support/test_host.h"

namespace {

using orvel_test::FakeClock;
using Store = CLocalCache<std::string>;

class LocalCacheTest : public orvel_test::TestHostFixture {
 protected:
  void SetUp() override {
    TestHostFixture::SetUp();
    FakeClock::set(1000);
  }
};

bool has(Store& store, const std::string& key) {
  uint16_t answer = 0;
  return store.Find(key, answer);
}

TEST_F(LocalCacheTest, NewStoreKeepsTenThousandFreshItemsWithoutHitLimit) {
  Store store(&FakeClock::now);
  uint16_t answer = 0;
  EXPECT_FALSE(store.Find("a", answer));  // empty store: nothing, no trim
  for (int i = 0; i < 10001; ++i) ASSERT_TRUE(store.Add(std::to_string(i), static_cast<uint16_t>(i)));
  EXPECT_EQ(store.GetCount(), 10000u);
  EXPECT_FALSE(has(store, "0"));  // the oldest went
  FakeClock::advance(899);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(store.Find("10000", answer));
  EXPECT_EQ(answer, 10000);
  FakeClock::advance(1);
  EXPECT_FALSE(store.Find("10000", answer));
  EXPECT_EQ(store.GetCount(), 0u);
}

TEST_F(LocalCacheTest, ItemIsFoundUntilItsMaxAge) {
  Store store(&FakeClock::now);
  ASSERT_TRUE(store.SetMaxAge(60));
  ASSERT_TRUE(store.Add("k", 7));
  uint16_t answer = 0;
  FakeClock::advance(59);
  FakeClock::advanceMicros(999999);
  EXPECT_TRUE(store.Find("k", answer));  // 59.999999 s: 59 whole seconds
  EXPECT_EQ(answer, 7);
  FakeClock::advanceMicros(1);
  EXPECT_FALSE(store.Find("k", answer));  // 60 s
  EXPECT_EQ(store.GetCount(), 0u);
}

TEST_F(LocalCacheTest, StoringAgainRefreshesTheStamp) {
  Store store(&FakeClock::now);
  store.SetMaxAge(60);
  store.Add("old", 1);
  store.Add("k", 1);
  FakeClock::advance(50);
  store.Add("k", 2);  // moves to the front with a fresh stamp
  FakeClock::advance(30);
  uint16_t answer = 0;
  EXPECT_FALSE(store.Find("old", answer));
  ASSERT_TRUE(store.Find("k", answer));
  EXPECT_EQ(answer, 2);
  EXPECT_EQ(store.GetCount(), 1u);
}

TEST_F(LocalCacheTest, CountLimitDropsFromTheBackInOrderOfStoring) {
  struct Step {
    const char* add;
    std::vector<std::string> kept;
  };
  const std::vector<Step> steps = {
      {"A", {"A"}}, {"B", {"A", "B"}}, {"C", {"B", "C"}}, {"B", {"B", "C"}}, {"D", {"B", "D"}},
  };
  Store store(&FakeClock::now);
  EXPECT_FALSE(store.SetMaxCount(2));  // nothing to remove yet
  for (const Step& step : steps) {
    SCOPED_TRACE(step.add);
    ASSERT_TRUE(store.Add(step.add, 1));
    for (const std::string key : {"A", "B", "C", "D"}) {
      const bool expected = std::find(step.kept.begin(), step.kept.end(), key) != step.kept.end();
      EXPECT_EQ(has(store, key), expected) << key;
    }
    EXPECT_EQ(store.GetCount(), step.kept.size());
  }
}

TEST_F(LocalCacheTest, HitLimitServesThatManyLookups) {
  Store store(&FakeClock::now);
  store.SetMaxHitCount(3);
  store.Add("k", 42);
  uint16_t answer = 0;
  for (int i = 0; i < 3; ++i) {
    answer = 0;
    EXPECT_TRUE(store.Find("k", answer)) << i;
    EXPECT_EQ(answer, 42);
  }
  EXPECT_EQ(store.GetCount(), 0u);  // the third removed it
  EXPECT_FALSE(store.Find("k", answer));
  // Storing again starts the count afresh.
  store.Add("k", 43);
  EXPECT_TRUE(store.Find("k", answer));
  EXPECT_EQ(store.GetCount(), 1u);
}

TEST_F(LocalCacheTest, HitLimitOfZeroOrLessMeansNone) {
  for (int32_t limit : {0, -1, -7}) {
    Store store(&FakeClock::now);
    EXPECT_TRUE(store.SetMaxHitCount(limit));
    store.Add("k", 1);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(has(store, "k")) << limit;
  }
}

TEST_F(LocalCacheTest, LoweredHitLimitRemovesAnItemThatServedMoreAtItsNextLookup) {
  Store store(&FakeClock::now);
  store.SetMaxHitCount(10);
  store.Add("k", 5);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(has(store, "k"));
  store.SetMaxHitCount(2);
  EXPECT_EQ(store.GetCount(), 1u);  // the setter trims nothing
  EXPECT_TRUE(has(store, "k"));     // still answers once, and goes
  EXPECT_FALSE(has(store, "k"));
}

TEST_F(LocalCacheTest, MaxCountZeroKeepsNothingAndMaxAgeZeroDropsAtOnce) {
  Store none(&FakeClock::now);
  none.SetMaxCount(0);
  EXPECT_TRUE(none.Add("k", 1));
  EXPECT_EQ(none.GetCount(), 0u);
  EXPECT_FALSE(has(none, "k"));

  Store instant(&FakeClock::now);
  instant.SetMaxAge(0);
  EXPECT_TRUE(instant.Add("k", 1));
  EXPECT_EQ(instant.GetCount(), 0u);  // gone before Add returned
  EXPECT_FALSE(has(instant, "k"));
}

TEST_F(LocalCacheTest, SetterResults) {
  Store store(&FakeClock::now);
  for (int i = 0; i < 10; ++i) store.Add("k" + std::to_string(i), static_cast<uint16_t>(i));
  EXPECT_FALSE(store.SetMaxCount(-1));
  EXPECT_FALSE(store.SetMaxAge(-5));
  EXPECT_EQ(store.GetCount(), 10u);  // refused limits change nothing
  EXPECT_TRUE(store.SetMaxCount(5));
  EXPECT_EQ(store.GetCount(), 5u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(has(store, "k" + std::to_string(i)), i >= 5) << i;

  Store small(&FakeClock::now);
  for (int i = 0; i < 3; ++i) small.Add("k" + std::to_string(i), 1);
  EXPECT_FALSE(small.SetMaxCount(5));  // nothing removed
  EXPECT_TRUE(small.SetMaxAge(10));    // true unless the trim failed
  EXPECT_TRUE(small.SetMaxHitCount(-3));
  EXPECT_EQ(small.GetCount(), 3u);
  FakeClock::advance(10);
  EXPECT_TRUE(small.SetMaxAge(10));
  EXPECT_EQ(small.GetCount(), 0u);
}

TEST_F(LocalCacheTest, RemoveAndClear) {
  Store store(&FakeClock::now);
  store.Remove("absent");  // on an empty store
  store.Add("a", 1);
  store.Add("b", 2);
  store.Remove("absent");
  store.Remove("a");
  EXPECT_FALSE(has(store, "a"));
  EXPECT_TRUE(has(store, "b"));
  EXPECT_TRUE(store.Clear());
  EXPECT_EQ(store.GetCount(), 0u);
  EXPECT_FALSE(has(store, "b"));
}

TEST_F(LocalCacheTest, KeysCompareExactly) {
  CLocalCache<ascommon::sstring> urls(&FakeClock::now);
  urls.Add(ascommon::sstring("http://a.com/"), 1);
  uint16_t answer = 0;
  EXPECT_FALSE(urls.Find(ascommon::sstring("HTTP://a.com/"), answer));
  EXPECT_FALSE(urls.Find(ascommon::sstring("http://a.com"), answer));
  EXPECT_TRUE(urls.Find(ascommon::sstring("http://a.com/"), answer));

  Store bytes(&FakeClock::now);
  bytes.Add(std::string("a\0b", 3), 3);
  bytes.Add(std::string("\xff"), 4);
  EXPECT_FALSE(has(bytes, "a"));
  EXPECT_TRUE(bytes.Find(std::string("a\0b", 3), answer));
  EXPECT_EQ(answer, 3);
  EXPECT_TRUE(bytes.Find("\xff", answer));
  EXPECT_EQ(answer, 4);

  CLocalCache<uint64_t> ips(&FakeClock::now);
  ips.Add(16909060, 950);
  EXPECT_TRUE(ips.Find(16909060, answer));
  EXPECT_EQ(answer, 950);
  EXPECT_FALSE(ips.Find(16909061, answer));
}

TEST_F(LocalCacheTest, FailedAddIsReportedAndTheStoreStaysUsable) {
  Store store(&FakeClock::now);
  store.Add("a", 1);
  host().clearTraces();
  host().failAll(true);
  EXPECT_FALSE(store.Add(std::string(100, 'x'), 2));
  host().failAll(false);
  bool traced = false;
  for (const auto& line : host().traces()) {
    traced |= line.level == 4 && line.text.find("localcache.h") != std::string::npos &&
              line.text.find("Exception raised when trying to add item to cache! Exception message: ") !=
                  std::string::npos;
  }
  EXPECT_TRUE(traced);
  EXPECT_EQ(store.GetCount(), 1u);
  EXPECT_TRUE(has(store, "a"));
  EXPECT_TRUE(store.Add("b", 2));
  EXPECT_TRUE(has(store, "b"));
}

}  // namespace
