#include "engines/feature/summaryfeature.h"

#include <algorithm>
#include <array>

#include "common/as_exceptions.h"

namespace {

struct SummaryCostTables {
  std::array<uint32_t, 256> edit;
  std::array<std::array<uint32_t, 256>, 256> substitution;
};

void fillTables(SummaryCostTables& t) {
  t.edit.fill(10);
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
  const ascommon::sstring& a = getValue();
  const ascommon::sstring& b = peer->getValue();
  const size_t n = a.length();
  const size_t m = b.length();
  if (n == 0) return static_cast<uint32_t>(m);
  if (m == 0) return static_cast<uint32_t>(n);
  const auto* A = reinterpret_cast<const unsigned char*>(a.c_str());
  const auto* B = reinterpret_cast<const unsigned char*>(b.c_str());
  const SummaryCostTables& t = tables();
  const auto& e = t.edit;
  const auto& s = t.substitution;

  feature_text::DistanceRows d(m + 1);
  d.row(0)[0] = 0;
  for (size_t j = 1; j <= m; ++j) d.row(0)[j] = d.row(0)[j - 1] + e[B[j - 1]];
  for (size_t i = 1; i <= n; ++i) {
    uint32_t* cur = d.row(i);
    const uint32_t* up = d.row(i - 1);
    const uint32_t* up2 = i >= 2 ? d.row(i - 2) : nullptr;
    cur[0] = up[0] + e[A[i - 1]];
    for (size_t j = 1; j <= m; ++j) {
      uint32_t best = std::min({up[j] + e[A[i - 1]], cur[j - 1] + e[B[j - 1]], up[j - 1] + s[A[i - 1]][B[j - 1]]});
      if (i >= 2 && j >= 2)
        best = std::min(best, up2[j - 2] + 10 + s[A[i - 2]][B[j - 1]] + s[A[i - 1]][B[j - 2]]);
      cur[j] = best;
    }
  }
  return d.row(n)[m] / 10;
}

CAFeature* CSummaryFeature::Clone() const {
  AS_TRACE(AS_TRACE_INFO, "distNormalizator=%d\n", m_pNormalizator ? 1 : 0);
  return new CSummaryFeature(getValue());
}
