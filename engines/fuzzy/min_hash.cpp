#include "engines/fuzzy/min_hash.h"

#include <algorithm>
#include <new>
#include <vector>

#include "common/base64.h"

CMinHash::CMinHash(int32_t shingleSize, int32_t hashCount, int32_t bandCount)
    : m_k(static_cast<uint64_t>(shingleSize < 0 ? 0 : shingleSize)),
      m_h(static_cast<uint64_t>(hashCount < 0 ? 0 : hashCount)),
      m_b(static_cast<uint64_t>(bandCount < 1 ? 1 : bandCount)),
      m_r(m_h / m_b) {}

uint32_t CMinHash::hashShingle(const char* bytes) {
  uint32_t h = 0, a = 63689;
  for (; *bytes; ++bytes) {
    h = h * a + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*bytes)));
    a *= 378551u;
  }
  return h & 0x7FFFFFFFu;
}

uint32_t CMinHash::hashBytes(const char* bytes, size_t length) {
  uint32_t h = 0, a = 63689;
  for (size_t i = 0; i < length; ++i) {
    h = h * a + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(bytes[i])));
    a *= 378551u;
  }
  return h & 0x7FFFFFFFu;
}

uint32_t CMinHash::mix(uint32_t x) {
  const uint32_t b0 = x & 0xFF, b1 = (x >> 8) & 0xFF, b2 = (x >> 16) & 0xFF, b3 = (x >> 24) & 0xFF;
  const uint32_t t1 = b1 - b0 * 1660269137u;
  const uint32_t t2 = b2 - t1 * 1092754919u;
  return (t2 * 2012804575u + b3) & 0x7FFFFFFFu;
}

uint32_t CMinHash::mixAlternative(uint32_t x) {
  const uint32_t b0 = x & 0xFF, b1 = (x >> 8) & 0xFF, b2 = (x >> 16) & 0xFF, b3 = (x >> 24) & 0xFF;
  return (b1 * 1138876615u + b2 * 2012804575u + b3 + b0 * 717914889u) & 0x7FFFFFFFu;
}

void CMinHash::encodeSignature(const uint32_t* values, size_t count, ascommon::sstring& out) {
  out = "";
  if (!values || count == 0 || count > 0x7FFFFFFF / 4) return;
  std::vector<uint8_t> bytes(count * 4);
  for (size_t i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(values[i] >> (8 * b));
  const int32_t size = ascommon::base64EncodedLength(static_cast<int32_t>(bytes.size()));
  if (size <= 0) return;
  std::vector<char> text(static_cast<size_t>(size));
  const int32_t written = ascommon::base64Encode(text.data(), bytes.data(), static_cast<int32_t>(bytes.size()));
  if (written > 0) out.assign(text.data(), static_cast<size_t>(written - 1));
}

namespace {

// Shingles are mixed kLanes at a time: the H mixes of one shingle form a
// chain, and independent chains side by side keep the multipliers busy.
constexpr size_t kLanes = 8;
using Lanes = uint32_t __attribute__((vector_size(kLanes * sizeof(uint32_t))));
using SignedLanes = int32_t __attribute__((vector_size(kLanes * sizeof(int32_t))));

// CMinHash::mix on every lane (in place: vectors wider than the baseline
// registers are not passed by value).
inline void mixLanes(Lanes& x) {
  const Lanes b0 = x & 0xFF, b1 = (x >> 8) & 0xFF, b2 = (x >> 16) & 0xFF, b3 = (x >> 24) & 0xFF;
  const Lanes t1 = b1 - b0 * 1660269137u;
  const Lanes t2 = b2 - t1 * 1092754919u;
  x = (t2 * 2012804575u + b3) & 0x7FFFFFFFu;
}

// hashShingle of the k bytes at p.
inline uint32_t shingleHash(const char* p, size_t k) {
  uint32_t h = 0, a = 63689;
  for (size_t i = 0; i < k && p[i]; ++i) {
    h = h * a + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(p[i])));
    a *= 378551u;
  }
  return h & 0x7FFFFFFFu;
}

}  // namespace

ascommon::sstring CMinHash::computeSignature(const char* text, size_t length, uint64_t* shingles) const {
  ascommon::sstring signature("");
  if (!text || m_k == 0 || length < m_k) return signature;
  try {
    // The distinct shingle hashes (the last start is not taken).
    std::vector<uint32_t> distinct(length - m_k);
    for (size_t i = 0; i < length - m_k; ++i) distinct[i] = shingleHash(text + i, m_k);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    if (shingles) *shingles = distinct.size();
    if (distinct.empty() || m_r == 0) return signature;

    // Minimum j: the least of mix^(j+1)(s) over the shingles s. Every value
    // is below 2^31, so signed lanes compare them, and a lane padded with a
    // repeated shingle changes no minimum.
    std::vector<Lanes> laneMinima(m_h);
    for (Lanes& m : laneMinima) m = Lanes{} + 0x7FFFFFFFu;
    for (size_t first = 0; first < distinct.size(); first += kLanes) {
      Lanes h;
      for (size_t lane = 0; lane < kLanes; ++lane)
        h[lane] = distinct[std::min(first + lane, distinct.size() - 1)];
      mixLanes(h);
      for (uint64_t j = 0; j < m_h; ++j) {
        const SignedLanes less = (SignedLanes)h < (SignedLanes)laneMinima[j];
        laneMinima[j] = less ? h : laneMinima[j];
        mixLanes(h);
      }
    }
    std::vector<uint32_t> minima(m_h);
    for (uint64_t j = 0; j < m_h; ++j) {
      uint32_t least = laneMinima[j][0];
      for (size_t lane = 1; lane < kLanes; ++lane) least = std::min(least, static_cast<uint32_t>(laneMinima[j][lane]));
      minima[j] = least;
    }

    std::vector<uint32_t> bands(m_b);
    std::vector<char> run(4 * m_r);
    for (uint64_t b = 0; b < m_b; ++b) {
      for (uint64_t r = 0; r < m_r; ++r)
        for (int k = 0; k < 4; ++k) run[r * 4 + k] = static_cast<char>(minima[b * m_r + r] >> (8 * k));
      bands[b] = hashBytes(run.data(), run.size());
    }
    encodeSignature(bands.data(), bands.size(), signature);
  } catch (const std::bad_alloc&) {
    signature = "";
  }
  return signature;
}
