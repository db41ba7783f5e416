// The edit distance of two byte texts under a cost model, kept in three rows
// of cells (the row being computed and the two before it): memory linear in
// the second text's length, time the product of both lengths.
//
// Costs supplies erase(a), insert(b), replace(a, b) and swap(a1, a2, b1, b2):
// the cost of taking the bytes a1 a2 for b1 b2 in one step, tried at every
// cell from row and column Costs::kSwapFrom on. Rows come from the host's
// non-throwing allocation; ASException "Unable to alloc!" when one cannot be
// had.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/sstring.h"

namespace feature_text {

class DistanceRows {
 public:
  explicit DistanceRows(size_t cells);
  ~DistanceRows();
  DistanceRows(const DistanceRows&) = delete;
  DistanceRows& operator=(const DistanceRows&) = delete;

  // Row i of the table (rows are reused in turn).
  uint32_t* row(size_t i) const { return rows_[i % 3]; }

 private:
  void release() noexcept;

  uint32_t* rows_[3] = {};
};

// Both texts non-empty.
template <typename Costs>
uint32_t editDistance(const unsigned char* A, size_t n, const unsigned char* B, size_t m, const Costs& costs) {
  DistanceRows d(m + 1);
  d.row(0)[0] = 0;
  for (size_t j = 1; j <= m; ++j) d.row(0)[j] = d.row(0)[j - 1] + costs.insert(B[j - 1]);
  for (size_t i = 1; i <= n; ++i) {
    uint32_t* cur = d.row(i);
    const uint32_t* up = d.row(i - 1);
    const uint32_t* up2 = d.row(i + 1);  // row i - 2, when i >= 2
    cur[0] = up[0] + costs.erase(A[i - 1]);
    for (size_t j = 1; j <= m; ++j) {
      uint32_t best = std::min({up[j] + costs.erase(A[i - 1]), cur[j - 1] + costs.insert(B[j - 1]),
                                up[j - 1] + costs.replace(A[i - 1], B[j - 1])});
      if (i >= Costs::kSwapFrom && j >= Costs::kSwapFrom)
        best = std::min(best, up2[j - 2] + costs.swap(A[i - 2], A[i - 1], B[j - 2], B[j - 1]));
      cur[j] = best;
    }
  }
  return d.row(n)[m];
}

struct TextDistance {
  uint32_t distance;
  bool computed;  // false: a text was empty and the distance is the other's length
};

// The distance of two feature values as bytes (up to their lengths).
template <typename Costs>
TextDistance editDistance(const ascommon::sstring& a, const ascommon::sstring& b, const Costs& costs) {
  const size_t n = a.length();
  const size_t m = b.length();
  if (n == 0) return {static_cast<uint32_t>(m), false};
  if (m == 0) return {static_cast<uint32_t>(n), false};
  return {editDistance(reinterpret_cast<const unsigned char*>(a.c_str()), n,
                       reinterpret_cast<const unsigned char*>(b.c_str()), m, costs),
          true};
}

}  // namespace feature_text
