// Header-shape writers of the cloud-query sequence: the header counters
// (21311) and the address shapes (21252). Not built yet: they write nothing.
#include "engines/clouddata/cloudutils.h"

namespace CloudUtils {

int32_t setHeaderCounters(CEmlItem*) { return 0; }

int32_t setAddressPatterns(HeaderMap*, BBInt*) { return 0; }

}  // namespace CloudUtils
