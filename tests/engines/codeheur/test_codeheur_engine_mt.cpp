// One engine serves many threads at once, each with contexts of its own over
// items of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engines/assl/emlcontextif.h"
#include "engines/clouddata/cloud_world.h"
#include "engines/codeheur/test_engine.h"
#include "support/test_messages.h"

using namespace orvel_test;

namespace {

// Also serves as the index of the extra item set that gives the reference results.
constexpr int kThreads = 8;
constexpr int kRounds = 4;

// Binary mode keeps the line ends of the message as they are on disk. A file that cannot be opened
// gives an empty string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The codes one context of the item gives.
std::vector<std::string> hitCodes(TestEngine& engine, CEmlItem* item) {
  std::vector<std::string> out;
  // A failed allocation returns a marker entry, which then shows up as a mismatch in the
  // comparison.
  ContextInterface* context = new (std::nothrow) CEmlContextInterface();
  if (!context) return {"<no context>"};
  // An ASException becomes part of the result, because one that left a thread's function would end
  // the whole process.
  try {
    context->SetStructs(item);
    SHitCodesReport report;
    for (const auto& code : engine.getHitCodes(context, &report)) out.push_back(code.c_str());
    // Marks an incomplete list, so that it cannot pass for a complete one with fewer hits.
    if (report.rulesFailed || report.codesDropped) out.push_back("<failed>");
  } catch (const ASException& e) {
    out.push_back(e.what());
  }
  delete context;
  return out;
}

class EngineThreads : public CloudWorld {};

TEST_F(EngineThreads, OneEngineServesEightThreads) {
  ASSERT_EQ(applyBreaker(), 0);
  std::vector<std::string> messages;
  for (const auto& path : fixtureMessages()) messages.push_back(readFile(path));
  ASSERT_FALSE(messages.empty());

  // Rules that read the message, and fixed ones, in turn.
  TestEngine engine;
  // Dealt out by index modulo 5, so rules 0, 5 and 10 count parts. The stubs that read the message
  // would expose a thread using another thread's context.
  const TestEngine::Plain kinds[] = {&TestEngine::partsCount, &TestEngine::multipart, &TestEngine::attachment,
                                     &TestEngine::hit, &TestEngine::noHit};
  for (size_t i = 0; i < codeheur::kHeuristicCount; ++i)
    engine.bind(static_cast<codeheur::RuleId>(i), kinds[i % std::size(kinds)]);
  engine.registerHeuristics();
  ASSERT_EQ(engine.initShortCodes(), 0);

  // Items for the reference and for each thread, all broken here.
  std::vector<std::vector<CEmlItem*>> items(kThreads + 1);
  for (auto& set : items)
    for (const std::string& m : messages) {
      CEmlItem* it = item(m);
      ASSERT_EQ(breaker_->Break(0, 1, it), 0) << lastErrorMessage();
      set.push_back(it);
    }
  std::vector<std::vector<std::string>> expected;
  for (CEmlItem* it : items[kThreads]) expected.push_back(hitCodes(engine, it));
  bool someDiffer = false;
  // If all messages gave the same codes, mixed-up contexts would go unnoticed.
  for (const auto& e : expected) someDiffer |= e != expected.front();
  EXPECT_TRUE(someDiffer) << "the messages should not all give the same codes";

  // Each thread writes just its own element, so no lock is needed.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it. The rest is captured by reference and
    // stays alive until the joins below, after which the counters can be read.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (size_t m = 0; m < messages.size(); ++m) {
          if (hitCodes(engine, items[t][m]) != expected[m]) ++mismatches[t];
          // The lookups are read at the same time.
          if (!engine.getShortCode("H_MAIL_IS_MULTIPART") || !engine.extensionCategory("zip")) ++mismatches[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
