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
constexpr long kDecommitDelayMs = 10;
#endif
}  // namespace

bool keepFreedHeapMemory() {
#ifdef ORVEL_HOST_MIMALLOC
  // Pages a thread frees go back to the system after 10 ms. Given back at
  // once, the next message faulted them in again (a tenth of the CPU time
  // went to page faults), and at 2 ms a change in how a message allocates
  // was enough to bring most of the faults back; held for the default 25 ms,
  // peak memory at 8 threads rose further with the number of files scanned.
  // At 10 ms (1,760 real messages, one thread: 1,932 faults, against 6,530
  // at 2 ms) the peak at 8 threads levels off: 32.4 MB over 6,000 files,
  // 34.0 over 60,000, 33.9 over 120,000.
  mi_option_set(mi_option_decommit_delay, kDecommitDelayMs);
#endif
  const bool trim = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
  const bool mmap = mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1;
  return trim && mmap;
}

}  // namespace orvelhost
