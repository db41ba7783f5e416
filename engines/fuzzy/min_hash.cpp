/*
 * Reduces a text to one hash per band, so that texts sharing many shingles are likely to agree in
 * some bands. computeSignature hashes the overlapping shingles, drops duplicates, lets leastMixes
 * find the minimum for each round of repeated mixing, hashes consecutive minima into bands and
 * encodes those as base64. The mixing runs in vector lanes, four or eight at a time by processor,
 * and the result does not depend on the width. Signatures compare only between objects built with
 * the same three sizes.
 */
#include "engines/fuzzy/min_hash.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "common/base64.h"

// Negative sizes become 0 and a band count below 1 becomes 1, so the division cannot fail. m_r
// reads m_h and m_b, which must stay declared before it. With 10 hashes and 3 bands m_r is 3, and
// the tenth minimum enters no band.
CMinHash::CMinHash(int32_t shingleSize, int32_t hashCount, int32_t bandCount)
    : m_k(static_cast<uint64_t>(shingleSize < 0 ? 0 : shingleSize)),
      m_h(static_cast<uint64_t>(hashCount < 0 ? 0 : hashCount)),
      m_b(static_cast<uint64_t>(bandCount < 1 ? 1 : bandCount)),
      m_r(m_h / m_b) {}

uint32_t CMinHash::hashShingle(const char* bytes) {
  uint32_t h = 0, a = 63689;
  for (; *bytes; ++bytes) {
    // The signed char cast fixes how bytes from 0x80 up count on every platform: 0x80 adds
    // 0xFFFFFF80. The factor changes at each step, which makes the hash depend on byte order.
    h = h * a + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*bytes)));
    a *= 378551u;
  }
  return h & 0x7FFFFFFFu;
}

// Takes an explicit length because the bytes of a band often include zeros, which would end
// hashShingle early.
uint32_t CMinHash::hashBytes(const char* bytes, size_t length) {
  uint32_t h = 0, a = 63689;
  for (size_t i = 0; i < length; ++i) {
    h = h * a + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(bytes[i])));
    a *= 378551u;
  }
  return h & 0x7FFFFFFFu;
}

// Each byte feeds the next through the chain. For x = 65536 only b2 is 1, so t1 is 0, t2 is 1 and
// the result is 2012804575.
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
  // The limit keeps count * 4 within the int32_t length that the base64 calls take.
  if (!values || count == 0 || count > 0x7FFFFFFF / 4) return;
  std::vector<uint8_t> bytes(count * 4);
  for (size_t i = 0; i < count; ++i)
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(values[i] >> (8 * b));
  const int32_t size = ascommon::base64EncodedLength(static_cast<int32_t>(bytes.size()));
  if (size <= 0) return;
  std::vector<char> text(static_cast<size_t>(size));
  const int32_t written = ascommon::base64Encode(text.data(), bytes.data(), static_cast<int32_t>(bytes.size()));
  // The last byte counted in written is left off the text. The single value 1 becomes the bytes 1,
  // 0, 0, 0 and then "AQAAAA==".
  if (written > 0) out.assign(text.data(), static_cast<size_t>(written - 1));
}

namespace {

// Multiplied out, CMinHash::mix is b0*A*B*C - b1*B*C + b2*C + b3 modulo 2^32
// for its multipliers A, B, C: three products side by side rather than in a
// chain. The factors of b2, b1 and b0:
constexpr uint32_t kMixByte2 = 2012804575u;
constexpr uint32_t kMixByte1 = 1092754919u * kMixByte2;
constexpr uint32_t kMixByte0 = 1660269137u * kMixByte1;

// Shingles are mixed a vector of lanes at a time: the H mixes of one shingle
// form a chain, and independent chains side by side share each instruction.
// The lanes' minima of mix^(j+1) are at minima[j * lanes + lane]. Every value
// is below 2^31, so signed lanes compare them, and a lane padded with a
// repeated shingle changes no minimum.
template <class Lanes, class SignedLanes>
[[gnu::always_inline]] inline void laneMinimaOf(const uint32_t* distinct, size_t count, uint64_t hashes,
                                                uint32_t* minima) {
  constexpr size_t kLanes = sizeof(Lanes) / sizeof(uint32_t);
  const auto mix = [](Lanes& x) {
    const Lanes b0 = x & 0xFF, b1 = (x >> 8) & 0xFF, b2 = (x >> 16) & 0xFF, b3 = x >> 24;
    x = (b0 * kMixByte0 - b1 * kMixByte1 + b2 * kMixByte2 + b3) & 0x7FFFFFFFu;
  };
  for (size_t first = 0; first < count; first += kLanes) {
    Lanes h;
    // With 10 shingles and 8 lanes the second round loads shingles 8 and 9, then 9 six more times.
    // count must not be 0 here, or count - 1 would wrap.
    for (size_t lane = 0; lane < kLanes; ++lane) h[lane] = distinct[std::min(first + lane, count - 1)];
    mix(h);
    for (uint64_t j = 0; j < hashes; ++j) {
      Lanes least;
      // Copied through memcpy because the array need not have the alignment of a vector type.
      std::memcpy(&least, minima + j * kLanes, sizeof least);
      least = (SignedLanes)h < (SignedLanes)least ? h : least;
      std::memcpy(minima + j * kLanes, &least, sizeof least);
      mix(h);
    }
  }
}

// Eight lanes where the processor has 256-bit integer vectors, else four.
constexpr size_t kWideLanes = 8;
constexpr size_t kBaseLanes = 4;
using WideLanes = uint32_t __attribute__((vector_size(kWideLanes * sizeof(uint32_t))));
using SignedWideLanes = int32_t __attribute__((vector_size(kWideLanes * sizeof(int32_t))));
using BaseLanes = uint32_t __attribute__((vector_size(kBaseLanes * sizeof(uint32_t))));
using SignedBaseLanes = int32_t __attribute__((vector_size(kBaseLanes * sizeof(int32_t))));

// May run only after laneWidth has reported 8 lanes; elsewhere its instructions would be illegal.
[[gnu::target("avx2")]] void laneMinimaWide(const uint32_t* distinct, size_t count, uint64_t hashes,
                                            uint32_t* minima) {
  laneMinimaOf<WideLanes, SignedWideLanes>(distinct, count, hashes, minima);
}

void laneMinimaBase(const uint32_t* distinct, size_t count, uint64_t hashes, uint32_t* minima) {
  laneMinimaOf<BaseLanes, SignedBaseLanes>(distinct, count, hashes, minima);
}

// hashShingle of the k bytes at p.
inline uint32_t shingleHash(const char* p, size_t k) {
  uint32_t h = 0, a = 63689;
  // The text goes on after the shingle, so k bounds the read; a NUL inside still ends the hash, as
  // in hashShingle.
  for (size_t i = 0; i < k && p[i]; ++i) {
    h = h * a + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(p[i])));
    a *= 378551u;
  }
  return h & 0x7FFFFFFFu;
}

}  // namespace

size_t CMinHash::laneWidth() {
  static const size_t lanes = __builtin_cpu_supports("avx2") ? kWideLanes : kBaseLanes;
  return lanes;
}

void CMinHash::leastMixes(const uint32_t* distinct, size_t count, uint64_t hashes, uint32_t* minima,
                          size_t lanes) {
  if (count == 0) return;
  if (lanes != kWideLanes || laneWidth() != kWideLanes) lanes = kBaseLanes;
  // The starting value is the largest a masked mix can give, so any shingle can replace it.
  std::vector<uint32_t> laneMinima(hashes * lanes, 0x7FFFFFFFu);
  if (lanes == kWideLanes)
    laneMinimaWide(distinct, count, hashes, laneMinima.data());
  else
    laneMinimaBase(distinct, count, hashes, laneMinima.data());
  for (uint64_t j = 0; j < hashes; ++j)
    minima[j] = *std::min_element(laneMinima.begin() + static_cast<std::ptrdiff_t>(j * lanes),
                                  laneMinima.begin() + static_cast<std::ptrdiff_t>((j + 1) * lanes));
}

ascommon::sstring CMinHash::computeSignature(const char* text, size_t length, uint64_t* shingles) const {
  ascommon::sstring signature("");
  // Also keeps length - m_k below from wrapping; *shingles stays untouched on this return.
  if (!text || m_k == 0 || length < m_k) return signature;
  try {
    // The distinct shingle hashes (the last start is not taken).
    std::vector<uint32_t> distinct(length - m_k);
    // For "abcde" and k = 3 this hashes "abc" and "bcd". A text of exactly k bytes gives no
    // shingle, hence a count of 0 and an empty signature.
    for (size_t i = 0; i < length - m_k; ++i) distinct[i] = shingleHash(text + i, m_k);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    if (shingles) *shingles = distinct.size();
    if (distinct.empty() || m_r == 0) return signature;

    std::vector<uint32_t> minima(m_h);
    leastMixes(distinct.data(), distinct.size(), m_h, minima.data(), laneWidth());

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
