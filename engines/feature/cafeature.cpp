/*
 * Handles the scaling and ownership shared by feature kinds. A feature deletes the normaliser it
 * holds and copies one by its factor alone.
 */
#include "engines/feature/cafeature.h"

#include <new>

#include "common/as_exceptions.h"

void DistanceNormalizator::normalize(uint32_t& distance) const {
  const float scaled = static_cast<float>(distance) * factor;
  if (!(scaled > 0.0f)) {  // negative, zero or NaN
    distance = 0;
  } else if (scaled >= 4294967296.0f) {
    // 2^32 is exact as a float and UINT32_MAX is not; converting a value this large would be
    // undefined.
    distance = UINT32_MAX;
  } else {
    distance = static_cast<uint32_t>(scaled);
  }
}

CAFeature::CAFeature(const CAFeature& other) {
  if (other.m_pNormalizator) m_pNormalizator = new (std::nothrow) DistanceNormalizator(other.m_pNormalizator->factor);
}

void CAFeature::SetNormalizator(DistanceNormalizator* normalizator) {
  if (!normalizator) AS_THROW(ASException, AS_TRACE_ERROR, "NULL distance normalizator!");
  // Deleting first would leave a dangling pointer.
  if (normalizator == m_pNormalizator) return;
  delete m_pNormalizator;
  m_pNormalizator = normalizator;
}

DistanceNormalizator* CAFeature::GetNormalizator() const { return m_pNormalizator; }

CAFeature::~CAFeature() { delete m_pNormalizator; }
