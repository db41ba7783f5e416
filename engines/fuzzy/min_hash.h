// Locality-sensitive signature of a text: overlapping shingles, H mixing
// hashes keeping their minima, folded into B bands written as base64.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/sstring.h"

class CMinHash {
 public:
  // bands must not be 0.
  CMinHash(int32_t shingleSize, int32_t hashCount, int32_t bandCount);
  ~CMinHash() = default;

  // The signature, or an empty text (a text shorter than one shingle, no
  // shingle, or memory failure). *shingles (when not null) receives the
  // number of distinct shingle hashes whenever the text holds k bytes.
  ascommon::sstring computeSignature(const char* text, size_t length, uint64_t* shingles) const;
  // Base64 of count little-endian 32-bit values.
  static void encodeSignature(const uint32_t* values, size_t count, ascommon::sstring& out);
  // Band hash of a byte run.
  static uint32_t hashBytes(const char* bytes, size_t length);
  static uint32_t mixAlternative(uint32_t x);
  // Shingle hash: up to the first NUL.
  static uint32_t hashShingle(const char* bytes);
  static uint32_t mix(uint32_t x);
  // minima[j] = the least of mix^(j+1)(s) over the count (at least one)
  // shingle hashes s, for j below hashes; the hashes are taken lanes at a
  // time: 8 where the processor has AVX2 and 8 are asked, else 4.
  static void leastMixes(const uint32_t* distinct, size_t count, uint64_t hashes, uint32_t* minima,
                         size_t lanes);
  // The lanes computeSignature uses on this processor.
  static size_t laneWidth();

 private:
  uint64_t m_k;
  uint64_t m_h;
  uint64_t m_b;
  uint64_t m_r;
};
