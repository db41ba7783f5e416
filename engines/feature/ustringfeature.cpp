/*
 * Keeps a byte text together with its length-prefixed form, compares two such texts and reads the
 * form back. Both members change only in setValue, which the constructors and ParseFrom go
 * through, so they stay in step. The distance runs the shared three-row algorithm with unit costs
 * and then applies the normaliser, if one is set.
 */
#include "engines/feature/ustringfeature.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "common/as_exceptions.h"
#include "engines/feature/edit_distance.h"
#include "engines/feature/intfeature.h"

namespace {

// One for every step; a swap of two bytes (tried from the third byte of both
// texts on, whether or not they are swapped) one plus each mismatch.
struct PlainCosts {
  static constexpr size_t kSwapFrom = 3;
  uint32_t erase(unsigned char) const { return 1; }
  uint32_t insert(unsigned char) const { return 1; }
  uint32_t replace(unsigned char a, unsigned char b) const { return a != b ? 1 : 0; }
  uint32_t swap(unsigned char a1, unsigned char a2, unsigned char b1, unsigned char b2) const {
    // "cab" against "cba" costs 1, a swap at the third byte, while "ab" against "ba" costs 2
    // because no swap is tried that early.
    return 1 + replace(a1, b2) + replace(a2, b1);
  }
};

}  // namespace

CUtf8StringFeature::CUtf8StringFeature(const ascommon::sstring& value) { setValue(value); }

CUtf8StringFeature::CUtf8StringFeature(const CUtf8StringFeature& other) : CAFeature(other) {
  setValue(other.m_strValue);
}

void CUtf8StringFeature::setValue(const ascommon::sstring& value) {
  // Both strings are built aside and checked before either member changes; a failed copy must not
  // leave a new value beside an old text.
  ascommon::sstring copy(value);
  char prefix[24];
  const size_t length = value.length();
  const int n = std::snprintf(prefix, sizeof prefix, "%zu_", length);
  ascommon::sstring text(prefix, static_cast<size_t>(n));
  if (length > 0) text.append(value.c_str(), std::strlen(value.c_str()));
  if (copy.getLastError() == -2 || text.getLastError() == -2)
    AS_THROW(ASMemException, AS_TRACE_ERROR, "could not copy the feature value");
  m_strValue = std::move(copy);
  m_strText = std::move(text);
}

uint32_t CUtf8StringFeature::ComputeDistance(const CAFeature* other) const {
  const auto* peer = dynamic_cast<const CUtf8StringFeature*>(other);
  if (!peer)
    AS_THROW(ASBadFeatureType, AS_TRACE_ERROR,
             "CUStringFeature::ComputeDistance did not receive a CUStringFeature* !");
  auto [distance, computed] = feature_text::editDistance(getValue(), peer->getValue(), PlainCosts{});
  if (computed && m_pNormalizator) m_pNormalizator->normalize(distance);
  return distance;
}

CAFeature* CUtf8StringFeature::ComputeCentroid(std::span<const SWeightedFeature>) const { return nullptr; }

CAFeature* CUtf8StringFeature::Clone() const { return new CUtf8StringFeature(*this); }

void CUtf8StringFeature::ParseFrom(const ascommon::sstring& text, uint32_t& position, uint32_t end) {
  if (position >= end || text.length() == 0 || end == 0) feature_text::throwBadString(text, position, end);
  const std::string bytes(text.c_str(), text.length());
  std::istringstream stream(bytes);
  stream.seekg(position);
  int length = 0;
  stream >> length;
  // The stream must still be good here: a number that ends the text has no separator after it.
  if (!stream.good()) feature_text::throwNoNumber(text);
  char separator = 0;
  stream >> separator;
  // A negative length would read before the value: refused like a bad form.
  if (separator != '_' || !stream.good() || length < 0) feature_text::throwBadString(text, position, end);
  const size_t start = static_cast<size_t>(stream.tellg());
  // The length is read from the text, so it is cut to the bytes really there, and then at a NUL.
  size_t take = std::min(static_cast<size_t>(length), bytes.size() - start);
  take = std::min(take, std::strlen(bytes.c_str() + start));
  setValue(ascommon::sstring(bytes.c_str() + start, take));
  // The step is the stated length, even when fewer bytes were taken. Reading "3_abc2_de" from 0
  // gives "abc" and leaves position at 5, where the next form starts.
  position = static_cast<uint32_t>(start) + static_cast<uint32_t>(length);
}
