// The signature writers on many threads over one message and one pair of
// engines, as breaks of several items run under the breaker's shared lock:
// every thread writes the same properties as a single thread does, and the
// message's shared records (its URLs with their cached forms) are only read.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/bb_ids.h"
#include "engines/clouddata/cloudutils.h"
#include "engines/fingerprint/fingerprint.h"
#include "engines/fuzzy/fuzzy.h"
#include "host/property_store.h"
#include "support/glyphkit_conversion.h"
#include "support/signature_world.h"
#include "support/test_host.h"

namespace {

struct Written {
  std::vector<std::string> texts;
  bool operator==(const Written&) const = default;
};

Written writeAll(orvel_test::SignatureWorld& world, FuzzyEngine& fuzzy, CFiprEngine& fingerprints) {
  orvelhost::CPropertyStore store;
  CloudUtils::setSubjectFuzzy(world.headers(), &store);
  CloudUtils::setBodyFuzzy(world.headers(), world.parts(), &store, &fuzzy);
  CloudUtils::setFingerprints(world.headers(), world.parts(), &store, &fingerprints);
  Written out;
  for (uint32_t id : {nsBBItem::EmlSubjectFuzzy, nsBBItem::EmlFuzzyBody, nsBBItem::EmlBodyFingerprint,
                      nsBBItem::EmlBodyFingerprint2, nsBBItem::EmlSubjectFingerprint, nsBBItem::EmlPartsFingerprint}) {
    const char* text = static_cast<const char*>(store.Get(id, BB_TYPE_TEXT, 0, nullptr));
    out.texts.push_back(text ? text : "<absent>");
  }
  return out;
}

class SignaturePropertiesThreads : public orvel_test::TestHostFixture {};

TEST_F(SignaturePropertiesThreads, ManyItemsAtOnceWriteWhatOneDoes) {
  ASSERT_NE(orvel_test::glyphkitConversion(), nullptr);
  orvel_test::SignatureWorld world;
  std::string body;
  for (int i = 0; i < 200; ++i) body += "offer " + std::to_string(i * 31 % 97) + " at http://shop" +
                                        std::to_string(i % 7) + ".example/p?i=%41" + std::to_string(i) + " now\n";
  world.subject("Offers of the week for every reader", "Offers of the week for every reader");
  world.addresses("TO", {{"Ann Reader", "ann@example.com"}});
  world.plain(body);
  world.html("<a href=x>go</a>" + body, body, {"http://shop.example/%41a", "http://other.example/b"});
  FuzzyEngine fuzzy;
  fuzzy.m_mode = FuzzyEngine::kModeExactMd5_32;
  CFiprEngine fingerprints(orvel_test::glyphkitConversion());
  fingerprints.init(SFiprConfig{});
  // Typed part arrays are built on first use: the breaking step has done
  // that before any writer runs.
  world.parts()->getTextPlainParts();
  world.parts()->getTextHtmlParts();
  world.parts()->getMultipartParts();

  const Written expected = writeAll(world, fuzzy, fingerprints);
  ASSERT_NE(expected.texts[1], "<absent>");
  std::vector<Written> got(6);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) got[t] = writeAll(world, fuzzy, fingerprints);
    });
  for (auto& thread : threads) thread.join();
  for (const Written& w : got) EXPECT_EQ(w, expected);
}

}  // namespace
