// One parts breaker shared by threads that break the corpus at once, as the
// cloud breaker's sessions do.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "parts_world.h"

using namespace nsEmlComponents;
using orvel_test::Libraries;

namespace {

[[maybe_unused]] Libraries& gLibraries = Libraries::get();

class PartsBreakerThreads : public orvel_test::TestHostFixture {};

TEST_F(PartsBreakerThreads, SharedBreakerGivesTheSameParts) {
  orvel_test::StowkitBinding packer(ORVEL_LIB_STOWKIT);
  ASSERT_TRUE(packer.packer);
  CHeaderBreaker headers(Libraries::get().conversion());
  headers.setRegexLibrary(Libraries::get().regexes());
  CPartsBreaker breaker(Libraries::get().conversion(), 5);
  breaker.setRegexLibrary(Libraries::get().regexes());
  breaker.setEncodedImageMaxSize(0x80000);

  std::vector<std::string> messages;
  for (const auto& path : orvel_test::testMessages()) messages.push_back(orvel_test::readFile(path));
  ASSERT_FALSE(messages.empty());

  // Reference: the text lengths of one single-threaded pass.
  const auto lengths = [&](const std::string& message) {
    orvel_test::BrokenParts broken;
    orvel_test::breakMessage(broken, packer.packer, message, headers, breaker);
    std::vector<uint64_t> out;
    for (uint64_t i = 0; i < broken.count(); ++i) {
      const CPartBody* body = broken.part(i)->m_pBody;
      if (auto* plain = dynamic_cast<const CPartBodyTextPlain*>(body)) out.push_back(plain->m_mbsText.length());
      if (auto* html = dynamic_cast<const CPartBodyTextHtml*>(body)) out.push_back(html->m_mbsText.length());
    }
    return out;
  };
  std::vector<std::vector<uint64_t>> expected;
  for (const auto& m : messages) expected.push_back(lengths(m));

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (size_t k = 0; k < messages.size(); ++k) {
        const size_t i = (k + static_cast<size_t>(t)) % messages.size();
        if (lengths(messages[i]) != expected[i]) ++mismatches;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
