#include "host/process_memory.h"

#include <malloc.h>

namespace orvelhost {

namespace {
constexpr int kTrimThreshold = 8 << 20;
constexpr int kMmapThreshold = 4 << 20;
}  // namespace

bool keepFreedHeapMemory() {
  const bool trim = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
  const bool mmap = mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1;
  return trim && mmap;
}

}  // namespace orvelhost
