// The signature properties of messages broken by the real cloud breaker:
// every fixture message (the examples, a few written here, the shared corpus
// when it is there) gets the Subject and body fuzzy signatures and the body
// and Subject fingerprints exactly when the breaker's engines give them, and
// with their values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cloud_world.h"
#include "common/host_alloc.h"
#include "engines/clouddata/address_words.h"
#include "engines/clouddata/cloud_store.h"
#include "engines/clouddata/cloudutils.h"
#include "engines/fingerprint/fingerprint.h"
#include "engines/fuzzy/fuzzy.h"
#include "engines/fuzzy/fuzzy_generator.h"

using namespace orvel_test;

namespace {

// Binary mode keeps the CRLF line ends that a mail message needs. A file that cannot be opened
// gives an empty string, not an exception.
std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// 1009 is prime and does not divide 7919, so up to 1009 lines have different numbers: 0, 856, 703
// and so on. The text is the same on every run but does not repeat line by line, which matters for
// signatures made from content.
std::string body(int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i)
    out += "Our offer number " + std::to_string(i * 7919 % 1009) + " is waiting for you today\r\n";
  return out;
}

std::vector<std::pair<std::string, std::string>> fixtures() {
  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back("long", message({"From: Shop <news@shop-x.example>", "To: Ann Reader <ann@example.com>",
                                    "Subject: Big savings on everything in the store this week only"},
                                   body(120)));
  out.emplace_back("html", message({"From: news@shop.example", "To: bob@example.com", "Subject: Hello there friend",
                                    "MIME-Version: 1.0", "Content-Type: text/html"},
                                   "<html><body><a href=\"http://shop.example/x\">Buy</a> " + body(3) +
                                       "</body></html>\r\n"));
  // Neither From nor Subject and a body of one short word: the case in which ids must be left out.
  out.emplace_back("bare", message({"To: bob@example.com"}, "hi\r\n"));
  for (const char* name : {"legit.eml", "gtube.eml"})
    out.emplace_back(name, readAll(std::filesystem::path(ORVEL_SOURCE_DIR) / "examples" / name));
  std::error_code ec;
  // With the error code, a corpus directory that is not there yields an end iterator instead of
  // throwing, and the loop adds nothing.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(ORVEL_CORPUS) / "mime", ec))
    if (entry.is_regular_file() && entry.path().filename() != "LICENSE")
      out.emplace_back(entry.path().filename().string(), readAll(entry.path()));
  return out;
}

class SignatureSequence : public CloudWorld {};

// Expected values are worked out again from the stored headers and parts, then compared with what
// the breaker wrote. Each block checks both ways: where the engine gives a result the id must hold
// it, and where it gives none the id must be absent.
TEST_F(SignatureSequence, EveryFixtureGetsItsSignaturesWhereTheEnginesGiveThem) {
  ASSERT_EQ(applyBreaker(), 0) << lastErrorMessage();
  // The breaker's own engines are used, not new ones, so that the expected values come from the
  // same settings. They can be fetched only after applyBreaker has succeeded.
  FuzzyEngine* fuzzy = breaker_->shared()->fuzzy;
  CFiprEngine* fingerprints = breaker_->shared()->fingerprints;
  ASSERT_NE(fuzzy, nullptr);
  ASSERT_NE(fingerprints, nullptr);
  // Count the fixtures that really got a value. Without the lower bounds at the end, engines that
  // failed on every message would satisfy the absence checks and the test would pass.
  int subjects = 0, bodies = 0, bodyPrints = 0, subjectPrints = 0;
  for (const auto& [name, text] : fixtures()) {
    SCOPED_TRACE(name);
    CEmlItem* it = item(text);
    ASSERT_EQ(breaker_->Break(0, 1, it), 0) << lastErrorMessage();
    const Props p{it->itemBox};
    // Reads back the header map and parts that Break left in the item's box, so the recomputation
    // works on the same parsed message and does not depend on a second parse.
    auto* headers = CloudUtils::storedHeaderMap(it->itemBox);
    auto* parts = CloudUtils::storedPartsContainer(it->itemBox);
    ASSERT_NE(headers, nullptr);
    ASSERT_NE(parts, nullptr);

    // 21220: the Subject's raw value at block size 4.
    std::string subjectSig;
    // The lookup gives a pointer to the stored header pointer, or null when the message has no
    // Subject; the expected signature then stays empty.
    if (nsEmlComponents::CHeader** subject = headers->lookup(ascommon::sstring("SUBJECT"))) {
      const ascommon::sstring& raw = (*subject)->m_strValueRaw;
      char* sig = nullptr;
      size_t n = 0;
      const int32_t r = fuzzyExactSignature(reinterpret_cast<const uint8_t*>(raw.c_str() ? raw.c_str() : ""),
                                            raw.length(), &sig, &n, 4, 4, 10);
      // A signature cut at the limit still counts as a result, so the truncated code is accepted
      // beside 0. Other codes leave the expected text empty.
      if (r == 0 || r == kFuzzyTruncated) subjectSig = std::string(sig, n);
      // The signature buffer belongs to the caller and comes from the host allocator, so it is
      // freed there and not with delete. The text has been copied out by now.
      ascommon::hostFree(sig);
    }
    // An absent id is read as an empty text, so one comparison covers both outcomes.
    EXPECT_EQ(p.text(nsBBItem::EmlSubjectFuzzy).value_or(""), subjectSig);
    subjects += subjectSig.empty() ? 0 : 1;

    // 21146, 21147.
    SFuzzySignature expected;
    if (fuzzy->computeBodySignature(headers, parts, &expected, 1) == 0) {
      EXPECT_EQ(p.text(nsBBItem::EmlFuzzyBody), textOf(expected.signature));
      EXPECT_EQ(p.integer(nsBBItem::EmlFuzzyBodyBlockSize), static_cast<int32_t>(expected.blockSize));
      ++bodies;
    } else {
      EXPECT_FALSE(p.has(nsBBItem::EmlFuzzyBody));
      EXPECT_FALSE(p.has(nsBBItem::EmlFuzzyBodyBlockSize));
    }

    // 21224, 21225: the words of the body text, address words blanked.
    CloudUtils::WordList exclusion;
    CloudUtils::getAddressWords(headers, exclusion);
    ascommon::sstring bodyText;
    CFiprEngine::WordList words;
    SFiprSignature bodyPrint;
    // The order is fixed, since each step feeds the next: text, words, fingerprint. A failure or
    // an empty result at any step means no fingerprint. The exclusion list goes in while the text
    // is built, so address words are gone before the split.
    if (fingerprints->buildMessageText(nullptr, parts, &bodyText, &exclusion) == 0 && !bodyText.empty() &&
        fingerprints->splitWords(bodyText, &words, 0) == 0 && !words.isEmpty() &&
        fingerprints->fingerprintWords(&words, &bodyPrint) == 0) {
      EXPECT_EQ(p.text(nsBBItem::EmlBodyFingerprint), textOf(bodyPrint.signature));
      EXPECT_EQ(p.integer(nsBBItem::EmlBodyFingerprintMode), static_cast<int32_t>(bodyPrint.mode));
      EXPECT_EQ(p.text(nsBBItem::EmlFingerprintVersion), "2");
      ++bodyPrints;
    } else {
      EXPECT_FALSE(p.has(nsBBItem::EmlBodyFingerprint));
    }

    // 21230: the Subject text.
    SFiprSignature subjectPrint;
    ascommon::sstring subjectText;
    CFiprEngine::WordList subjectWords;
    // Headers without parts give the Subject alone. The split is made here just to learn whether
    // it succeeds, because fingerprintMessage builds the text again by itself. Note the last
    // argument of 1, where the body's split uses 0.
    if (fingerprints->buildMessageText(headers, nullptr, &subjectText, nullptr) == 0 &&
        fingerprints->splitWords(subjectText, &subjectWords, 1) == 0 &&
        fingerprints->fingerprintMessage(headers, nullptr, nullptr, &subjectPrint) == 0) {
      EXPECT_EQ(p.text(nsBBItem::EmlSubjectFingerprint), textOf(subjectPrint.signature));
      EXPECT_EQ(p.integer(nsBBItem::EmlSubjectFingerprintMode), static_cast<int32_t>(subjectPrint.mode));
      ++subjectPrints;
    } else {
      EXPECT_FALSE(p.has(nsBBItem::EmlSubjectFingerprint));
    }

    // Fixed expectations, independent of the recomputation above: they catch an engine that gives
    // nothing for a message which plainly has enough text.
    if (name == "long") {
      EXPECT_TRUE(p.has(nsBBItem::EmlSubjectFuzzy));
      EXPECT_TRUE(p.has(nsBBItem::EmlFuzzyBody));
      EXPECT_TRUE(p.has(nsBBItem::EmlBodyFingerprint));
      EXPECT_TRUE(p.has(nsBBItem::EmlSubjectFingerprint));
      EXPECT_TRUE(p.has(nsBBItem::EmlFromNameFingerprint));
      EXPECT_TRUE(p.has(nsBBItem::EmlFromDomainFingerprint));
      EXPECT_TRUE(p.has(nsBBItem::EmlPartsFingerprint));
      // The recipient's words never reach the body words.
      for (const std::string& w : p.list(nsBBItem::EmlBodyWords).value_or(std::vector<std::string>{})) {
        EXPECT_NE(w, "ann");
        EXPECT_NE(w, "reader");
      }
    }
    if (name == "bare") {
      EXPECT_FALSE(p.has(nsBBItem::EmlSubjectFuzzy));
      EXPECT_FALSE(p.has(nsBBItem::EmlSubjectFingerprint));
      EXPECT_FALSE(p.has(nsBBItem::EmlFromNameFingerprint));
      EXPECT_FALSE(p.has(nsBBItem::EmlFuzzyBody));
    }
  }
  // The bounds are low because the shared corpus may be absent; the messages written in this file
  // and the examples have to be enough to reach them.
  EXPECT_GE(subjects, 1);
  EXPECT_GE(bodies, 1);
  EXPECT_GE(bodyPrints, 2);
  EXPECT_GE(subjectPrints, 2);
}

}  // namespace
