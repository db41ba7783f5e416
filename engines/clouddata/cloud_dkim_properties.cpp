// DKIM writer of the cloud-query sequence (21236): the signature's domains
// and the body-hash check. Not built yet: writes nothing.
#include "engines/clouddata/cloudutils.h"

namespace CloudUtils {

int32_t setDkimInfo(CEmlItem*) { return 0; }

}  // namespace CloudUtils
