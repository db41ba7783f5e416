#include "host/process_memory.h"

#include <malloc.h>

#ifdef ORVEL_HOST_MIMALLOC
#include <mimalloc.h>
#endif

namespace orvelhost {

namespace {
constexpr int kTrimThreshold = 8 << 20;
constexpr int kMmapThreshold = 4 << 20;
}  // namespace

bool keepFreedHeapMemory() {
#ifdef ORVEL_HOST_MIMALLOC
  // Pages a thread frees go back to the system at once: with the default
  // delay, each scanning thread holds freed pages a while longer, and peak
  // memory rose with the number of files scanned.
  mi_option_set(mi_option_decommit_delay, 0);
#endif
  const bool trim = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
  const bool mmap = mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1;
  return trim && mmap;
}

}  // namespace orvelhost
