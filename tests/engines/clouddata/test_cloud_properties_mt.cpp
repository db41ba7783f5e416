// The cloud-query properties of every fixture message, broken at level 1 on
// eight threads at once through one breaker, equal those of a run on one
// thread.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cloud_world.h"

using namespace orvel_test;

namespace {

class CloudPropertiesThreads : public CloudWorld {
 protected:
  // The properties of one message, broken and cleared on this thread.
  std::map<uint32_t, std::string> propertiesOf(const std::string& bytes, bool* ok) {
    orvelhost::CPropertyStore box;
    CEmlItem it;
    it.itemBox = &box;
    it.stream = createFromBytes(bytes);
    *ok = it.stream != nullptr && breaker_->Break(0, 1, &it) == 0;
    std::map<uint32_t, std::string> out = snapshot(box);
    breaker_->ClearBreak(0, 0, &it);
    delete it.stream;
    return out;
  }
};

TEST_F(CloudPropertiesThreads, EightThreadsGiveTheOneThreadProperties) {
  setting("/eml/filter/rbl/ExtraReceivedHeader", "X-Received");
  ASSERT_EQ(applyBreaker(), 0);
  std::vector<std::string> messages;
  for (const auto& path : testMessages()) messages.push_back(readFile(path));
  ASSERT_GE(messages.size(), expectedMessageCount());
  std::vector<std::map<uint32_t, std::string>> expected;
  for (const std::string& m : messages) {
    bool ok = false;
    expected.push_back(propertiesOf(m, &ok));
    ASSERT_TRUE(ok);
    ASSERT_FALSE(expected.back().empty());
  }
  constexpr int kThreads = 8;
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (size_t round = 0; round < 2; ++round)
        for (size_t i = 0; i < messages.size(); ++i) {
          const size_t m = (i + static_cast<size_t>(t) * 3) % messages.size();  // threads start apart
          bool ok = false;
          if (propertiesOf(messages[m], &ok) != expected[m] || !ok) ++mismatches[t];
        }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
