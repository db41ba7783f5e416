// The summary feature: a text of shape letters ("B" begin, "E" end, "N" line
// end, "W" word, "U" ...) whose distance weighs each letter. See cafeature.h
// for the contract shared by every feature kind.
//
// The two cost tables are process constants in static storage, built on
// first use by whichever thread comes first (the others wait), and never
// changed or freed afterwards: distances may run on any thread at any time.
#pragma once

#include <cstdint>

#include "engines/feature/ustringfeature.h"

class CSummaryFeature : public CUtf8StringFeature {
 public:
  explicit CSummaryFeature(const ascommon::sstring& value = ascommon::sstring());
  // The other's value; no normaliser.
  explicit CSummaryFeature(const CUtf8StringFeature& other);
  CSummaryFeature(const CSummaryFeature& other);

  // Weighted edit distance over the letters, divided by 10; a plain byte
  // count when either value is empty. No normaliser is applied. Another kind
  // (or null) throws ASBadFeatureType.
  uint32_t ComputeDistance(const CAFeature* other) const override;
  // This value, no normaliser.
  CAFeature* Clone() const override;
};

// Cost of inserting or deleting byte c.
uint32_t summaryEditCost(unsigned char c);
// Cost of byte b (of the other value) taking the place of byte a.
uint32_t summarySubstitutionCost(unsigned char a, unsigned char b);

// Builds the cost tables when they are not built yet. Distances build them
// themselves, so calling this is optional.
void initSummaryCostTables();
// The tables live as long as the library; nothing to release. Kept for
// callers that pair it with initSummaryCostTables.
void freeSummaryCostTables();
