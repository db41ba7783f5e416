/*
 * Measures how far apart two texts of shape letters are by running the shared edit distance with a
 * cost for each letter. The costs sit in two tables that are filled on first use and only read
 * afterwards, and both the distance and the lookup functions reach them through tables(). Costs
 * are in tenths, so a computed distance is divided by 10 at the end.
 */
#include "engines/feature/summaryfeature.h"

#include <algorithm>
#include <array>

#include "common/as_exceptions.h"
#include "engines/feature/edit_distance.h"

namespace {

struct SummaryCostTables {
  std::array<uint32_t, 256> edit;
  std::array<std::array<uint32_t, 256>, 256> substitution;
};

void fillTables(SummaryCostTables& t) {
  t.edit.fill(10);
  // The fill covers the diagonal too, so only letters given a 0 below match themselves at no cost.
  for (auto& row : t.substitution) row.fill(10);
  auto at = [](char c) { return static_cast<unsigned char>(c); };
  t.edit[at('U')] = 30;
  t.edit[at('N')] = 20;
  t.edit[at('B')] = 30;
  t.edit[at('E')] = 30;
  t.edit[at('s')] = 30;
  t.edit[at('W')] = 10;
  auto& s = t.substitution;
  s[at('W')][at('W')] = 0;
  // The table is not symmetric, so the side asked matters: "WW" against "UU" costs 32 and gives 3,
  // the reverse costs 24 and gives 2.
  s[at('W')][at('U')] = 16;
  s[at('W')][at('N')] = 12;
  s[at('U')][at('W')] = 12;
  s[at('U')][at('U')] = 0;
  s[at('U')][at('N')] = 20;
  s[at('N')][at('W')] = 12;
  s[at('N')][at('U')] = 20;
  s[at('N')][at('N')] = 0;
  // The frame letters cost 30 against anything but themselves.
  for (char frame : {'B', 'E', 's'}) {
    s[at(frame)].fill(30);
    s[at(frame)][at(frame)] = 0;
  }
}

// Static storage (256 KiB, filled in place); the guarded initialisation of
// `built` makes the one fill thread-safe.
const SummaryCostTables& tables() {
  static const SummaryCostTables* const built = [] {
    static SummaryCostTables storage;
    fillTables(storage);
    return &storage;
  }();
  return *built;
}

// The letters' weights; a swap of two letters costs 10 and both replacements.
struct SummaryCosts {
  // A swap reads the cell two rows up and two columns back, which exists from row and column 2 on.
  static constexpr size_t kSwapFrom = 2;
  const SummaryCostTables& t;
  uint32_t erase(unsigned char a) const { return t.edit[a]; }
  uint32_t insert(unsigned char b) const { return t.edit[b]; }
  uint32_t replace(unsigned char a, unsigned char b) const { return t.substitution[a][b]; }
  uint32_t swap(unsigned char a1, unsigned char a2, unsigned char b1, unsigned char b2) const {
    // Letters are compared crosswise: "UN" against "NU" costs 10, where two replacements would
    // cost 40.
    return 10 + replace(a1, b2) + replace(a2, b1);
  }
};

}  // namespace

uint32_t summaryEditCost(unsigned char c) { return tables().edit[c]; }
uint32_t summarySubstitutionCost(unsigned char a, unsigned char b) { return tables().substitution[a][b]; }

void initSummaryCostTables() { (void)tables(); }
void freeSummaryCostTables() {}

CSummaryFeature::CSummaryFeature(const ascommon::sstring& value) : CUtf8StringFeature(value) {}

CSummaryFeature::CSummaryFeature(const CUtf8StringFeature& other) : CUtf8StringFeature(other.getValue()) {}

CSummaryFeature::CSummaryFeature(const CSummaryFeature& other) : CUtf8StringFeature(other.getValue()) {}

uint32_t CSummaryFeature::ComputeDistance(const CAFeature* other) const {
  const auto* peer = dynamic_cast<const CSummaryFeature*>(other);
  if (!peer)
    AS_THROW(ASBadFeatureType, AS_TRACE_ERROR,
             "CSummaryFeature::ComputeDistance did not receive a CSummaryFeature* !");
  // Plain byte counts against an empty text, else the weighted cost in tenths.
  const feature_text::TextDistance d = feature_text::editDistance(getValue(), peer->getValue(), SummaryCosts{tables()});
  return d.computed ? d.distance / 10 : d.distance;
}

CAFeature* CSummaryFeature::Clone() const {
  AS_TRACE(AS_TRACE_INFO, "distNormalizator=%d\n", m_pNormalizator ? 1 : 0);
  return new CSummaryFeature(getValue());
}
