// Engines made, used and released on many threads at once, as several
// breaker modules of one process do: the trees are built once, stay whole
// while any engine holds them, and every classification answers alike.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/string_conversion.h"
#include "engines/categoryclassifier/category_classifier.h"
#include "support/signature_world.h"

namespace {

TEST(ClassifierEngineThreads, EnginesComeAndGoWhileOthersClassify) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  const char* texts[kThreads] = {"bitcoin hacker", "russian federation", "erectile", "bank bank funds funds kin"};
  const char* expected[kThreads] = {"extortion", "dating", "pharma", "nigerian"};
  // One world per thread: a parts container caches its typed arrays on the
  // first request.
  std::vector<std::unique_ptr<orvel_test::SignatureWorld>> worlds;
  for (int t = 0; t < kThreads; ++t) {
    worlds.push_back(std::make_unique<orvel_test::SignatureWorld>());
    worlds.back()->plain(texts[t]);
  }
  ascommon::CStringConversion converter(false);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string want = std::string("{\"v\":1,\"val\":{\"") + expected[t] + "\":{\"dt\":1}}}\n";
      for (int round = 0; round < kRounds; ++round) {
        auto engine = std::make_unique<CCategoryClassifierEngine>();
        SClassifierConfig config;
        config.sharedDataPath = "/data";
        config.enabled = 1;
        if (engine->init(&converter, config) != 0) ++wrong;
        for (int i = 0; i < 5; ++i) {
          ascommon::sstring out;
          if (engine->classify(worlds[t]->headers(), worlds[t]->parts(), &out) != 0 ||
              std::string(out.c_str() ? out.c_str() : "") != want)
            ++wrong;
        }
        CCategoryClassifierEngine::cleanup();
        engine.reset();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
