#include "engines/feature/ustringfeature.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "common/as_exceptions.h"
#include "engines/feature/intfeature.h"

namespace feature_text {

DistanceRows::DistanceRows(size_t cells) {
  const bool representable = cells > 0 && cells <= SIZE_MAX / sizeof(uint32_t);
  for (uint32_t*& row : rows_) {
    row = representable ? static_cast<uint32_t*>(ascommon::hostAllocNoThrow(cells * sizeof(uint32_t))) : nullptr;
    if (!row) {
      release();
      AS_THROW(ASException, AS_TRACE_ERROR, "Unable to alloc!");
    }
  }
}

DistanceRows::~DistanceRows() { release(); }

void DistanceRows::release() noexcept {
  for (uint32_t*& row : rows_) {
    ascommon::hostFree(row);
    row = nullptr;
  }
}

}  // namespace feature_text

CUtf8StringFeature::CUtf8StringFeature(const ascommon::sstring& value) { setValue(value); }

CUtf8StringFeature::CUtf8StringFeature(const CUtf8StringFeature& other) : CAFeature(other) {
  setValue(other.m_strValue);
}

void CUtf8StringFeature::setValue(const ascommon::sstring& value) {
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
  const ascommon::sstring& a = getValue();
  const ascommon::sstring& b = peer->getValue();
  const size_t n = a.length();
  const size_t m = b.length();
  if (n == 0) return static_cast<uint32_t>(m);
  if (m == 0) return static_cast<uint32_t>(n);
  const auto* A = reinterpret_cast<const unsigned char*>(a.c_str());
  const auto* B = reinterpret_cast<const unsigned char*>(b.c_str());

  feature_text::DistanceRows d(m + 1);
  for (size_t j = 0; j <= m; ++j) d.row(0)[j] = static_cast<uint32_t>(j);
  for (size_t i = 1; i <= n; ++i) {
    uint32_t* cur = d.row(i);
    const uint32_t* up = d.row(i - 1);
    const uint32_t* up2 = i >= 2 ? d.row(i - 2) : nullptr;
    cur[0] = static_cast<uint32_t>(i);
    for (size_t j = 1; j <= m; ++j) {
      uint32_t best = std::min({up[j] + 1, cur[j - 1] + 1, up[j - 1] + (A[i - 1] != B[j - 1] ? 1u : 0u)});
      // Tried at every cell from the third byte of both texts on.
      if (i >= 3 && j >= 3) {
        const uint32_t swap =
            up2[j - 2] + 1 + (A[i - 2] != B[j - 1] ? 1u : 0u) + (A[i - 1] != B[j - 2] ? 1u : 0u);
        best = std::min(best, swap);
      }
      cur[j] = best;
    }
  }
  uint32_t distance = d.row(n)[m];
  if (m_pNormalizator) m_pNormalizator->normalize(distance);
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
  if (!stream.good()) feature_text::throwNoNumber(text);
  char separator = 0;
  stream >> separator;
  // A negative length would read before the value: refused like a bad form.
  if (separator != '_' || !stream.good() || length < 0) feature_text::throwBadString(text, position, end);
  const size_t start = static_cast<size_t>(stream.tellg());
  size_t take = std::min(static_cast<size_t>(length), bytes.size() - start);
  take = std::min(take, std::strlen(bytes.c_str() + start));
  setValue(ascommon::sstring(bytes.c_str() + start, take));
  position = static_cast<uint32_t>(start) + static_cast<uint32_t>(length);
}
