// The text feature: a UTF-8 value and its text form "<length>_<value>".
// See cafeature.h for the contract shared by every feature kind.
#pragma once

#include <cstdint>

#include "engines/feature/cafeature.h"

class CUtf8StringFeature : public CAFeature {
 public:
  explicit CUtf8StringFeature(const ascommon::sstring& value = ascommon::sstring());
  // Value, text and a copy of the normaliser.
  CUtf8StringFeature(const CUtf8StringFeature& other);

  // Edit distance over the bytes of both values, a transposition counted
  // from the third byte of both on; scaled by the normaliser unless one value
  // is empty. Another kind (or null) throws ASBadFeatureType.
  uint32_t ComputeDistance(const CAFeature* other) const override;
  // Texts have no mean: null.
  CAFeature* ComputeCentroid(std::span<const SWeightedFeature> members) const override;
  CAFeature* Clone() const override;
  // "<length>_<value>" read at position (strictly below end); position then
  // stands past the value.
  void ParseFrom(const ascommon::sstring& text, uint32_t& position, uint32_t end) override;
  const ascommon::sstring& GetText() const override { return m_strText; }
  bool IsNumeric() const override { return false; }

  // Copies the value and rebuilds the text; ASMemException when a copy
  // cannot be allocated (the feature then keeps its old value and text).
  virtual void setValue(const ascommon::sstring& value);
  virtual const ascommon::sstring& getValue() const { return m_strValue; }

 protected:
  ascommon::sstring m_strValue;
  ascommon::sstring m_strText;
};
