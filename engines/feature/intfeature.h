// The integer feature: a signed 32-bit value and its decimal text.
// See cafeature.h for the contract shared by every feature kind.
#pragma once

#include <cstdint>

#include "engines/feature/cafeature.h"

class CIntFeature : public CAFeature {
 public:
  // The mean of an empty list, or of weights that add up to 0.
  static constexpr int32_t kUndefinedMean = INT32_MIN;

  explicit CIntFeature(int32_t value = 0);
  // The value only: the other's normaliser is not copied.
  CIntFeature(const CIntFeature& other);

  void setValue(int32_t value);
  int32_t getValue() const { return m_iValue; }

  // |this - other|, exact over the whole 32-bit range; the normaliser is not
  // applied. Another kind (or null) throws ASBadFeatureType.
  uint32_t ComputeDistance(const CAFeature* other) const override;
  // The weighted mean of the members, rounded to the nearest integer with an
  // exact half going down; kUndefinedMean when the weights add up to 0. A
  // member of another kind throws ASBadFeatureType.
  CAFeature* ComputeCentroid(std::span<const SWeightedFeature> members) const override;
  CAFeature* Clone() const override;
  // A decimal integer (blanks before it and a sign allowed) read at
  // position; position then stands one byte past the number, or at 0 when
  // the number ends the text.
  void ParseFrom(const ascommon::sstring& text, uint32_t& position, uint32_t end) override;
  const ascommon::sstring& GetText() const override { return m_strText; }
  bool IsNumeric() const override { return true; }

 private:
  int32_t m_iValue = 0;
  ascommon::sstring m_strText;
};

namespace feature_text {

// The text of a parse error: "Bad string: <text>, or begining: <p>, or end: <e>!".
[[noreturn]] void throwBadString(const ascommon::sstring& text, uint32_t position, uint32_t end);
// "Unable to extract int value from <text>".
[[noreturn]] void throwNoNumber(const ascommon::sstring& text);

}  // namespace feature_text
