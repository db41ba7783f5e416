// Letter signatures: trigger points checked against the closed form of the
// rolling hash (sums over the last seven bytes), the cut and tail rules, the
// block-size search and the MD5 letter forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/host_alloc.h"
#include "engines/fuzzy/fuzzy_generator.h"
#include "support/test_host.h"

namespace {

class FuzzyGenerator : public orvel_test::TestHostFixture {};

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The rolling value after byte end - 1, from the seven bytes before end.
uint32_t closedForm(const std::string& s, size_t end) {
  uint32_t h1 = 0, h2 = 0, h3 = 0;
  for (size_t j = 0; j < 7 && j < end; ++j) {
    const uint32_t c = static_cast<uint8_t>(s[end - 1 - j]);
    h1 += c;
    h2 += (7 - static_cast<uint32_t>(j)) * c;
    if (5 * j < 32) h3 ^= c << (5 * j);
  }
  return h1 + h2 + h3;
}

size_t charLength(uint8_t lead) {
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  return 1;
}

// Ends (exclusive) of the characters that are trigger points.
std::vector<size_t> triggerEnds(const std::string& s, uint32_t bs) {
  std::vector<size_t> ends;
  for (size_t i = 0; i < s.size();) {
    i = std::min(s.size(), i + charLength(static_cast<uint8_t>(s[i])));
    if (closedForm(s, i) % bs == bs - 1) ends.push_back(i);
  }
  return ends;
}

std::string randomText(std::mt19937& rng, size_t n, bool utf8 = false) {
  static const char* pieces[] = {"a", "b", "e", " ", "t", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  std::string s;
  while (s.size() < n) {
    const size_t k = rng() % (utf8 ? 8 : 5);
    s += k < 5 ? std::string(1, static_cast<char>('a' + rng() % 26)) : pieces[k];
  }
  return s;
}

struct Sig {
  int32_t result = 0;
  std::string text;
  size_t length = 99;
  bool null = false;
};

Sig exact(const std::string& s, uint32_t bs, uint32_t minL, uint32_t maxL) {
  Sig out;
  char* p = nullptr;
  out.result = fuzzyExactSignature(bytes(s), s.size(), &p, &out.length, bs, minL, maxL);
  out.null = p == nullptr;
  if (p) out.text = p;
  ascommon::hostFree(p);
  return out;
}

std::string generate(const std::string& s, uint32_t bs, uint32_t maxL) {
  char* p = nullptr;
  size_t n = 0;
  EXPECT_EQ(fuzzyGenerate(bytes(s), static_cast<uint32_t>(s.size()), &p, &n, bs, maxL), 0);
  std::string out = p ? p : "";
  EXPECT_EQ(out.size(), n);
  ascommon::hostFree(p);
  return out;
}

TEST_F(FuzzyGenerator, TriggerPointsMatchTheClosedFormAtCharacterEnds) {
  std::mt19937 rng(7);
  for (bool utf8 : {false, true}) {
    const std::string s = randomText(rng, 5000, utf8);
    for (uint32_t bs : {3u, 4u, 32u}) {
      const auto ends = triggerEnds(s, bs);
      EXPECT_EQ(fuzzyCountTriggers(bytes(s), static_cast<uint32_t>(s.size()), 1u << 30, bs),
                static_cast<int32_t>(ends.size()));
      // One more than the limit answers -1; the limit itself is counted.
      EXPECT_EQ(fuzzyCountTriggers(bytes(s), static_cast<uint32_t>(s.size()), ends.size(), bs),
                static_cast<int32_t>(ends.size()));
      EXPECT_EQ(fuzzyCountTriggers(bytes(s), static_cast<uint32_t>(s.size()), ends.size() - 1, bs), -1);
    }
  }
  EXPECT_EQ(fuzzyCountTriggers(bytes(""), 0, 0, 4), 0);
}

TEST_F(FuzzyGenerator, TailLetterOfAnEmptyLastStretchIsX) {
  std::mt19937 rng(11);
  const std::string s = randomText(rng, 3000);
  const auto ends = triggerEnds(s, 8);
  ASSERT_GT(ends.size(), 10u);
  const std::string upTo = s.substr(0, ends[5]);
  ASSERT_NE(closedForm(s, ends[5]), 0u);
  const std::string sig = generate(upTo, 8, 100);
  ASSERT_EQ(sig.size(), 7u);  // six stretches and the empty tail
  EXPECT_EQ(sig.back(), 'x');
  // Full at six letters: no tail.
  EXPECT_EQ(generate(upTo, 8, 7), sig.substr(0, 6));
  // One byte more: the tail is that byte's stretch.
  const std::string more = generate(s.substr(0, ends[5] + 1), 8, 100);
  EXPECT_EQ(more.substr(0, 6), sig.substr(0, 6));
  EXPECT_EQ(more.size(), 7u);
}

TEST_F(FuzzyGenerator, ExactFormCompleteAtMaxMinusOneTriggersCutOneAfter) {
  std::mt19937 rng(5);
  const std::string s = randomText(rng, 20000);
  const auto ends = triggerEnds(s, 32);
  const uint32_t maxL = 12;
  ASSERT_GT(ends.size(), maxL);
  const Sig complete = exact(s.substr(0, ends[maxL - 2]), 32, 4, maxL);  // maxL - 1 trigger points
  EXPECT_EQ(complete.result, 0);
  EXPECT_EQ(complete.text.size(), maxL - 1);
  EXPECT_EQ(complete.length, maxL - 1);
  const Sig cut = exact(s.substr(0, ends[maxL - 1]), 32, 4, maxL);  // one more
  EXPECT_EQ(cut.result, kFuzzyTruncated);
  EXPECT_EQ(cut.text, complete.text);
  EXPECT_EQ(exact(s, 32, 4, maxL).text, complete.text);
}

TEST_F(FuzzyGenerator, ExactFormRefusals) {
  std::mt19937 rng(3);
  const std::string s = randomText(rng, 400);
  const size_t triggers = triggerEnds(s, 32).size();
  // Fewer than minLetters: null, 0 and the trace.
  const Sig few = exact(s, 32, static_cast<uint32_t>(triggers + 1), 120);
  EXPECT_EQ(few.result, kFuzzyNoSignature);
  EXPECT_TRUE(few.null);
  EXPECT_EQ(few.length, 0u);
  bool traced = false;
  for (const auto& line : host().traces()) traced |= line.level == 3 && line.text.find("Fuzzy sign too small") != std::string::npos;
  EXPECT_TRUE(traced);
  EXPECT_EQ(exact(s, 32, static_cast<uint32_t>(triggers), 120).result, 0);
  EXPECT_EQ(exact("", 32, 1, 120).result, kFuzzyNoSignature);
  EXPECT_EQ(exact("", 32, 0, 120).result, 0);
  // Block size 0 leaves the outputs alone.
  char* keep = reinterpret_cast<char*>(&rng);
  size_t length = 5;
  EXPECT_EQ(fuzzyExactSignature(bytes(s), s.size(), &keep, &length, 0, 1, 120), kFuzzyNoSignature);
  EXPECT_EQ(keep, reinterpret_cast<char*>(&rng));
  EXPECT_EQ(length, 5u);
  // No memory: null and 0, nothing left allocated.
  host().failAll();
  const Sig none = exact(s, 32, 0, 120);
  host().failAll(false);
  EXPECT_EQ(none.result, kFuzzyNoMemory);
  EXPECT_TRUE(none.null);
}

// Whether a signature is given at all depends on the number of trigger
// points against minLetters only, whatever maxLetters cuts (above or below it).
TEST_F(FuzzyGenerator, EnoughTriggersWhateverTheLetterLimits) {
  std::mt19937 rng(5);
  const std::string s = randomText(rng, 600);
  const uint32_t triggers = static_cast<uint32_t>(triggerEnds(s, 16).size());
  ASSERT_GT(triggers, 4u);
  for (uint32_t minL : {0u, 1u, triggers - 1, triggers, triggers + 1, triggers + 5}) {
    for (uint32_t maxL : {0u, 1u, 2u, triggers - 2, triggers, triggers + 1, triggers + 2, 200u}) {
      const Sig sig = exact(s, 16, minL, maxL);
      const bool enough = minL == 0 || triggers >= minL;
      EXPECT_EQ(sig.result == kFuzzyNoSignature, !enough) << minL << " " << maxL;
      if (enough) {
        EXPECT_EQ(sig.result, triggers + 1 > maxL ? kFuzzyTruncated : 0) << minL << " " << maxL;
      }
    }
  }
}

TEST_F(FuzzyGenerator, MaxLettersOneOrZeroGivesTheEmptySignature) {
  std::mt19937 rng(9);
  const std::string s = randomText(rng, 2000);
  EXPECT_EQ(generate(s, 4, 1), "");
  EXPECT_EQ(generate(s, 4, 0), "");
  EXPECT_EQ(generate("", 4, 10), "");
}

struct SwingCase {
  const char* name;
  size_t length;
  int32_t minLetters;
  uint32_t maxLetters;
  int32_t result;
  uint32_t block;
};

TEST_F(FuzzyGenerator, VariableFormSwingsTheBlockSizeBetweenItsBounds) {
  std::mt19937 rng(21);
  const std::string longText = randomText(rng, 200000);
  // Too many at every size up to 96: stops at 96, the last size within 99.
  uint32_t block = 1;
  char* p = nullptr;
  size_t n = 0;
  EXPECT_EQ(fuzzyVariableSignature(bytes(longText), longText.size(), &p, &n, 8, 99, 32, 8, &block, 40, 120), 0);
  EXPECT_EQ(block, 96u);
  EXPECT_EQ(n, 119u);
  ascommon::hostFree(p);
  // Too few at every size down to 8: -800 with block size 0.
  const std::string shortText = longText.substr(0, 200);
  block = 1;
  p = reinterpret_cast<char*>(&rng);
  EXPECT_EQ(fuzzyVariableSignature(bytes(shortText), shortText.size(), &p, &n, 8, 99, 32, 8, &block, 40, 120),
            kFuzzyNoSignature);
  EXPECT_EQ(block, 0u);
  EXPECT_EQ(p, nullptr);
  // Enough first at 16 on the way down.
  size_t length = 0;
  for (size_t l = 400; l < 4000 && length == 0; l += 10) {
    const std::string t = longText.substr(0, l);
    if (triggerEnds(t, 24).size() < 40 && triggerEnds(t, 16).size() >= 40 && triggerEnds(t, 16).size() <= 120)
      length = l;
  }
  ASSERT_NE(length, 0u);
  const std::string t = longText.substr(0, length);
  EXPECT_EQ(fuzzyVariableSignature(bytes(t), t.size(), &p, &n, 8, 99, 32, 8, &block, 40, 120), 0);
  EXPECT_EQ(block, 16u);
  EXPECT_EQ(std::string(p, n), generate(t, 16, 120));
  ascommon::hostFree(p);
  // Bounds that do not hold the default, or a minimum of 0: outputs untouched.
  struct Bounds {
    uint32_t minB, maxB, def;
  } refused[] = {{40, 99, 32}, {8, 24, 32}, {0, 99, 32}};
  for (const auto& b : refused) {
    block = 7;
    p = reinterpret_cast<char*>(&rng);
    EXPECT_EQ(fuzzyVariableSignature(bytes(t), t.size(), &p, &n, b.minB, b.maxB, b.def, 8, &block, 40, 120),
              kFuzzyNoSignature);
    EXPECT_EQ(block, 7u);
    EXPECT_EQ(p, reinterpret_cast<char*>(&rng));
  }
}

TEST_F(FuzzyGenerator, Md5LettersOfTheEmptyText) {
  char* p = nullptr;
  ASSERT_EQ(fuzzyMd5Letters32(bytes(""), 0, &p), 0);
  EXPECT_STREQ(p, "nebnimnjipaalcaeojiaajjiompiecho");
  ascommon::hostFree(p);
  ASSERT_EQ(fuzzyMd5Letters16(bytes(""), 0, &p), 0);
  EXPECT_STREQ(p, "edkjnawezyjwcoow");
  ascommon::hostFree(p);
  // RFC 1321: MD5("abc") = 900150983cd24fb0d6963f7d28e17f72.
  ASSERT_EQ(fuzzyMd5Letters32(bytes("abc"), 3, &p), 0);
  EXPECT_STREQ(p, "jaabfajidmncepla" "ngjgdphnciobhphc");
  ascommon::hostFree(p);
  host().failAll();
  p = nullptr;
  EXPECT_EQ(fuzzyMd5Letters16(bytes(""), 0, &p), kFuzzyNoMemory);
  host().failAll(false);
  EXPECT_EQ(p, nullptr);
}

// Longest common prefix plus longest common suffix, within both.
size_t sharedLetters(const std::string& a, const std::string& b) {
  size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
    ++suffix;
  return prefix + suffix;
}

// One inserted character changes only the letters of the stretches around
// it: its own and those whose trigger point lies within the next 7 bytes.
TEST_F(FuzzyGenerator, InsertingOneCharacterChangesOnlyNearbyLetters) {
  std::mt19937 rng(20261227);
  const char* inserts[] = {"q", " ", "\xC3\xA9", "\xE2\x82\xAC"};
  for (int trial = 0; trial < 200; ++trial) {
    const bool utf8 = trial % 2 == 1;
    const std::string a = randomText(rng, 20000, utf8);
    // At a character boundary.
    size_t at = rng() % a.size();
    while (at > 0 && (static_cast<uint8_t>(a[at]) & 0xC0) == 0x80) --at;
    const std::string b = a.substr(0, at) + inserts[rng() % 4] + a.substr(at);
    const std::string sa = generate(a, 32, 5000), sb = generate(b, 32, 5000);
    ASSERT_GT(sa.size(), 200u);
    size_t nearby = 1;
    for (size_t end : triggerEnds(b, 32)) nearby += end > at && end <= at + 12 ? 1 : 0;
    for (size_t end : triggerEnds(a, 32)) nearby += end > at && end <= at + 8 ? 1 : 0;
    EXPECT_GE(sharedLetters(sa, sb) + nearby, std::max(sa.size(), sb.size())) << "trial " << trial;
  }
}

}  // namespace

namespace {

// The exact form counts its trigger points and writes its letters in one
// pass: its answers are those of the count and the generator run apart,
// over texts, block sizes and letter limits around the trigger counts.
TEST_F(FuzzyGenerator, ExactFormEqualsCountThenGenerate) {
  std::mt19937 rng(99);
  const std::string alphabet = "abcdefghij \xC3\xA9\xE2\x82\xAC\n";
  for (int round = 0; round < 600; ++round) {
    std::string text;
    const size_t length = rng() % 900;
    while (text.size() < length) text += alphabet[rng() % alphabet.size()];
    if (round % 50 == 0) text.clear();
    const uint32_t blockSize = 1 + rng() % 40;
    const uint32_t maxLetters = rng() % 60;
    const uint32_t minLetters = rng() % 3 == 0 ? 0 : rng() % 70;
    char* signature = nullptr;
    size_t signatureLength = 99;
    const int32_t result =
        fuzzyExactSignature(bytes(text), text.size(), &signature, &signatureLength, blockSize, minLetters, maxLetters);
    // The same from the parts.
    const uint32_t size = static_cast<uint32_t>(text.size());
    const uint32_t maxLimit = maxLetters > 0 ? maxLetters - 1 : 0;
    const int32_t count = fuzzyCountTriggers(bytes(text), size, maxLimit, blockSize);
    bool qualifies = true;
    if (minLetters != 0) {
      const uint32_t minLimit = minLetters - 1;
      if (count >= 0)
        qualifies = static_cast<uint32_t>(count) > minLimit;
      else
        qualifies = minLimit > maxLimit ? fuzzyCountTriggers(bytes(text), size, minLimit, blockSize) == -1 : true;
    }
    const std::string label = std::to_string(round);
    if (!qualifies) {
      EXPECT_EQ(result, kFuzzyNoSignature) << label;
      EXPECT_EQ(signature, nullptr) << label;
      EXPECT_EQ(signatureLength, 0u) << label;
      continue;
    }
    char* expected = nullptr;
    size_t expectedLength = 0;
    ASSERT_EQ(fuzzyGenerate(bytes(text), size, &expected, &expectedLength, blockSize, maxLetters), 0);
    EXPECT_EQ(result, count == -1 ? kFuzzyTruncated : 0) << label;
    ASSERT_NE(signature, nullptr) << label;
    EXPECT_EQ(std::string(signature, signatureLength), std::string(expected, expectedLength)) << label;
    // The whole block as the generator leaves it: zeros after the letters.
    EXPECT_EQ(std::string(signature, maxLetters + 1), std::string(expected, maxLetters + 1)) << label;
    ascommon::hostFree(signature);
    ascommon::hostFree(expected);
  }
}

}  // namespace
