// Min-hash signatures.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engines/fuzzy/min_hash.h"
#include "support/test_host.h"

namespace {

class MinHash : public orvel_test::TestHostFixture {};

std::string sig(const CMinHash& m, const std::string& text, uint64_t* count) {
  const ascommon::sstring s = m.computeSignature(text.data(), text.size(), count);
  return s.c_str() ? std::string(s.c_str(), s.length()) : std::string();
}

TEST_F(MinHash, ShortTextsAndCounts) {
  CMinHash m(9, 200, 40);
  uint64_t count = 99;
  EXPECT_EQ(sig(m, "12345678", &count), "");
  EXPECT_EQ(count, 99u);  // shorter than a shingle: not written
  EXPECT_EQ(sig(m, "123456789", &count), "");
  EXPECT_EQ(count, 0u);  // exactly one shingle long gives none
  const std::string one = sig(m, "1234567890", &count);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(one.size(), 216u);
  EXPECT_EQ(one.substr(214), "==");
}

TEST_F(MinHash, SameShingleSetSameSignature) {
  CMinHash m(2, 20, 4);
  uint64_t a = 0, b = 0;
  // Both hold the shingles ab, bc and ca (the last start is not taken).
  EXPECT_EQ(sig(m, "abcax", &a), sig(m, "bcabx", &b));
  EXPECT_EQ(a, 3u);
  EXPECT_EQ(b, 3u);
  EXPECT_NE(sig(m, "abcax", &a), sig(m, "zzzyx", &b));
}

TEST_F(MinHash, HashesAndNulStop) {
  // RS hash by hand: h = 'a'; then h = h * (63689 * 378551) + 'b'.
  EXPECT_EQ(CMinHash::hashBytes("ab", 2), (97u * (63689u * 378551u) + 98u) & 0x7FFFFFFFu);
  EXPECT_EQ(CMinHash::hashShingle("ab\0cd"), CMinHash::hashBytes("ab", 2));
  // A signed byte enters as a negative value.
  EXPECT_EQ(CMinHash::hashBytes("\xff", 1), 0x7FFFFFFFu);
  CMinHash m(3, 10, 2);
  uint64_t a = 0, b = 0;
  // Shingles differing only after a NUL hash alike.
  EXPECT_EQ(sig(m, std::string("a\0b", 3) + "zz", &a), sig(m, std::string("a\0c", 3) + "zz", &b));
  EXPECT_EQ(CMinHash::mix(0) , 0u);
}

// The signature by its definition: the set of shingle hashes, H chained
// mixes of each keeping their minima, B bands of R minima hashed.
std::string reference(size_t k, size_t hashes, size_t bands, const std::string& text, uint64_t& count) {
  if (text.size() < k) return "";
  std::set<uint32_t> distinct;
  for (size_t i = 0; i < text.size() - k; ++i) distinct.insert(CMinHash::hashShingle(text.substr(i, k).c_str()));
  count = distinct.size();
  if (distinct.empty()) return "";
  std::vector<uint32_t> minima(hashes, 0xFFFFFFFFu);
  for (uint32_t s : distinct) {
    uint32_t h = CMinHash::mix(s);
    for (size_t j = 0; j < hashes; ++j, h = CMinHash::mix(h)) minima[j] = std::min(minima[j], h);
  }
  const size_t rows = hashes / bands;
  std::vector<uint32_t> values;
  for (size_t b = 0; b < bands; ++b) {
    std::string run;
    for (size_t r = 0; r < rows; ++r)
      for (int byte = 0; byte < 4; ++byte) run += static_cast<char>(minima[b * rows + r] >> (8 * byte));
    values.push_back(CMinHash::hashBytes(run.data(), run.size()));
  }
  ascommon::sstring out;
  CMinHash::encodeSignature(values.data(), values.size(), out);
  return std::string(out.c_str(), out.length());
}

TEST_F(MinHash, SignatureMatchesDefinition) {
  std::mt19937 random(47);
  struct Shape {
    int k, hashes, bands;
  } shapes[] = {{9, 200, 40}, {2, 20, 4}, {3, 10, 2}, {5, 7, 3}};
  for (const Shape& shape : shapes) {
    const CMinHash m(shape.k, shape.hashes, shape.bands);
    // Lengths around multiples of the lanes mixed together, small and large
    // alphabets (many repeated shingles, or nearly all distinct), NUL and
    // high bytes.
    for (size_t length : {10u, 11u, 17u, 18u, 25u, 200u, 3001u}) {
      for (int alphabet : {3, 256}) {
        std::string text(length, '\0');
        for (char& c : text) c = static_cast<char>(random() % alphabet + (alphabet == 3 ? 'a' : 0));
        uint64_t expectedCount = 0, count = 0;
        const std::string expected = reference(shape.k, shape.hashes, shape.bands, text, expectedCount);
        EXPECT_EQ(sig(m, text, &count), expected) << shape.k << " " << length << " " << alphabet;
        EXPECT_EQ(count, expectedCount);
      }
    }
  }
}

// The minima taken a vector of lanes at a time, as the chained scalar mixes
// give them: for both lane widths (8 only where the processor has AVX2),
// shingle counts around the widths (a partly filled last vector), hashes at
// every bit pattern's extremes.
TEST_F(MinHash, LeastMixesMatchTheScalarChain) {
  std::mt19937 random(5);
  std::vector<uint32_t> pool = {0u, 1u, 0xFFu, 0x100u, 0x7FFFFFFFu, 0x7FFFFF00u, 0x00FF00FFu};
  while (pool.size() < 300) pool.push_back(random() & 0x7FFFFFFFu);
  for (size_t lanes : {size_t{4}, size_t{8}}) {
    for (size_t count : {1u, 3u, 4u, 5u, 7u, 8u, 9u, 16u, 17u, 300u}) {
      for (uint64_t hashes : {uint64_t{1}, uint64_t{7}, uint64_t{200}}) {
        std::vector<uint32_t> expected(hashes, 0x7FFFFFFFu);
        for (size_t i = 0; i < count; ++i) {
          uint32_t h = CMinHash::mix(pool[i]);
          for (uint64_t j = 0; j < hashes; ++j, h = CMinHash::mix(h)) expected[j] = std::min(expected[j], h);
        }
        std::vector<uint32_t> got(hashes, 0);
        CMinHash::leastMixes(pool.data(), count, hashes, got.data(), lanes);
        EXPECT_EQ(got, expected) << lanes << " " << count << " " << hashes;
      }
    }
  }
  EXPECT_TRUE(CMinHash::laneWidth() == 4 || CMinHash::laneWidth() == 8);
}

TEST_F(MinHash, EncodeSignature) {
  const uint32_t values[] = {0x64636261u};  // "abcd"
  ascommon::sstring out;
  CMinHash::encodeSignature(values, 1, out);
  EXPECT_STREQ(out.c_str(), "YWJjZA==");
}

}  // namespace
