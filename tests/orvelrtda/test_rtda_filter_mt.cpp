// Eight host threads analyse items through one real-time filter, its one
// client library handle and a scripted cloud server on 127.0.0.1.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "rtda_world.h"
#include "support/cloud_server.h"
#include "support/temp_dir.h"

namespace orvel_test {
namespace {

TEST(RtdaThreads, EightThreadsShareOneFilterAndOneClient) {
  TestHost host;
  CloudServer server(R"({"*":{"status":200,"body":"{\"hit\":1,\"score\":950,\"header\":\"spam\",)"
                     R"(\"categories\":{\"scam\":1,\"lottery\":1}}"}})");
  TempDir dir;
  const std::string folder = clientFolder(dir, ORVEL_LIB_VLNC, "server = " + server.url() + "\n");
  FilterWorld<nsEmlModules::CRTDAFilter> world("/eml/cloud/vlnc/path = " + folder + "\n", "Eml RTDA");
  constexpr int kThreads = 8;
  constexpr int kItems = 6;
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kItems; ++i) {
        RtdaItem item;
        if (world.filter->ProcessEntity(kSession, &item.item, 0) != 0) continue;
        if (item.outInt(nsBBOutput::EmlCloudDecision) == 1 && item.ownInt(nsBBItem::EmlCloudScore) == 950 &&
            item.status() == "spam" && item.text(item.own, nsBBItem::EmlCloudCategoryTexts + 3) == "lottery ")
          ++good;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good, kThreads * kItems);
  // Every request has its own number.
  std::set<uint32_t> numbers;
  for (const std::string& text : server.requests()) {
    Json::Value record, body;
    ASSERT_TRUE(jsoncompat::parse(text, record, false));
    ASSERT_TRUE(jsoncompat::parse(record["body"].asString(), body, false));
    numbers.insert(body["pkg"]["item"].asUInt());
  }
  EXPECT_EQ(numbers.size(), static_cast<size_t>(kThreads * kItems));
  EXPECT_EQ(*numbers.rbegin(), static_cast<uint32_t>(kThreads * kItems - 1));
}

}  // namespace
}  // namespace orvel_test
