#include "host/process_memory.h"

#include <malloc.h>

#ifdef ORVEL_HOST_MIMALLOC
#include <mimalloc.h>
#endif

namespace orvelhost {

namespace {
constexpr int kTrimThreshold = 8 << 20;
constexpr int kMmapThreshold = 4 << 20;
#ifdef ORVEL_HOST_MIMALLOC
constexpr long kDecommitDelayMs = 2;
#endif
}  // namespace

bool keepFreedHeapMemory() {
#ifdef ORVEL_HOST_MIMALLOC
  // Pages a thread frees go back to the system after 2 ms. Given back at
  // once, the next message faulted them in again (a tenth of the CPU time
  // went to page faults); held for the default 25 ms, each thread keeps more
  // freed pages, and peak memory at 8 threads rose with the number of files
  // scanned. At 2 ms the faults are gone and the peak levels off (31.7 MB
  // over 6,000 files, 33 MB over 60,000 to 180,000).
  mi_option_set(mi_option_decommit_delay, kDecommitDelayMs);
#endif
  const bool trim = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
  const bool mmap = mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1;
  return trim && mmap;
}

}  // namespace orvelhost
