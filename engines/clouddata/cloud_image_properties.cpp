// Image writers of the cloud-query sequence: the image parts' count and
// digest (21226, 21227) and the image list and counters (21300..21307). Not
// built yet: they write nothing.
#include "engines/clouddata/cloudutils.h"

namespace CloudUtils {

int32_t setImagePartsHash(CPartsContainer*, BBInt*) { return 0; }

int32_t setImageProperties(CPartsContainer*, BBInt*, int32_t) { return 0; }

}  // namespace CloudUtils
