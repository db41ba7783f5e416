/*
 * Holds a signed integer with its decimal text, which setValue rewrites together so that they
 * agree. Distances and means check the dynamic type of each operand and calculate in wider types
 * than 32 bits. ParseFrom reads a number inside a longer text and moves the caller's position on;
 * the text feature shares its two error helpers.
 */
#include "engines/feature/intfeature.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "common/as_exceptions.h"

namespace feature_text {

namespace {
const char* shown(const ascommon::sstring& text) { return text.c_str() ? text.c_str() : ""; }
}  // namespace

// The text is capped so that the trace line and the message say the same.
void throwBadString(const ascommon::sstring& text, uint32_t position, uint32_t end) {
  AS_THROW(ASException, AS_TRACE_ERROR, "Bad string: %.256s, or begining: %d, or end: %d!", shown(text),
           static_cast<int>(position), static_cast<int>(end));
}

void throwNoNumber(const ascommon::sstring& text) {
  AS_THROW(ASException, AS_TRACE_ERROR, "Unable to extract int value from %.256s", shown(text));
}

}  // namespace feature_text

CIntFeature::CIntFeature(int32_t value) { setValue(value); }

CIntFeature::CIntFeature(const CIntFeature& other) : CAFeature() { setValue(other.m_iValue); }

void CIntFeature::setValue(int32_t value) {
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%d", value);
  m_iValue = value;
  m_strText.assign(digits, static_cast<size_t>(n));  // at most 11 bytes: kept inline
}

uint32_t CIntFeature::ComputeDistance(const CAFeature* other) const {
  const auto* peer = dynamic_cast<const CIntFeature*>(other);
  if (!peer) AS_THROW(ASBadFeatureType, AS_TRACE_DIAG, "Wrong feature type received for feature distance!");
  const int64_t difference = static_cast<int64_t>(m_iValue) - static_cast<int64_t>(peer->m_iValue);
  // The widest gap, INT32_MIN to INT32_MAX, is 4294967295 and still fits the unsigned result.
  return static_cast<uint32_t>(difference < 0 ? -difference : difference);
}

CAFeature* CIntFeature::ComputeCentroid(std::span<const SWeightedFeature> members) const {
  // Products and totals in 64 bits: no 32-bit overflow whatever the weights.
  double sum = 0.0;
  int64_t total = 0;
  for (const SWeightedFeature& member : members) {
    const auto* value = dynamic_cast<const CIntFeature*>(member.feature);
    if (!value) AS_THROW(ASBadFeatureType, AS_TRACE_ERROR, "Invalid feature type! Dynamic cast failed!");
    sum += static_cast<double>(static_cast<int64_t>(member.weight) * value->m_iValue);
    total += member.weight;
  }
  int32_t result = kUndefinedMean;
  if (total != 0) {
    const double mean = sum / static_cast<double>(total);
    const double below = std::floor(mean);
    // 2.6 gives 3, but an exact half goes down: 2.5 gives 2 and -2.5 gives -3.
    const double rounded = mean - below > 0.5 ? std::ceil(mean) : below;
    // Negative weights can carry the mean out of range, where the cast would be undefined:
    // INT32_MAX with weight 2 and 0 with weight -1 average 4294967294.
    if (rounded <= static_cast<double>(INT32_MIN)) result = INT32_MIN;
    else if (rounded >= static_cast<double>(INT32_MAX)) result = INT32_MAX;
    else result = static_cast<int32_t>(rounded);
  }
  return new CIntFeature(result);
}

CAFeature* CIntFeature::Clone() const { return new CIntFeature(m_iValue); }

void CIntFeature::ParseFrom(const ascommon::sstring& text, uint32_t& position, uint32_t end) {
  // A position equal to end passes here, and the number itself may run beyond end.
  if (position > end || text.length() == 0 || end == 0) feature_text::throwBadString(text, position, end);
  std::istringstream stream(std::string(text.c_str(), text.length()));
  stream.seekg(position);
  int value = 0;
  stream >> value;
  if (stream.fail()) feature_text::throwNoNumber(text);
  const std::streamoff after = stream.tellg();  // -1 once the number ran to the end
  // Value and position change only after the read succeeded. Reading "12_" from 0 stops at 2 and
  // leaves position at 3.
  setValue(value);
  position = static_cast<uint32_t>(after + 1);
}
