/*
 * Owns the three cell rows behind the edit distance: all are allocated, or the constructor throws.
 */
#include "engines/feature/edit_distance.h"

#include "common/as_exceptions.h"
#include "common/host_alloc.h"

namespace feature_text {

DistanceRows::DistanceRows(size_t cells) {
  const bool representable = cells > 0 && cells <= SIZE_MAX / sizeof(uint32_t);
  for (uint32_t*& row : rows_) {
    row = representable ? static_cast<uint32_t*>(ascommon::hostAllocNoThrow(cells * sizeof(uint32_t))) : nullptr;
    if (!row) {
      // No destructor runs when a constructor throws, so rows already obtained are freed here.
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
