// Archive writer of the cloud-query sequence: digests of the zip and 7z
// attachments added to the attachment information (21232) and their member
// names (21246). Not built yet: writes nothing, 21232 stays as the body step
// wrote it.
#include "engines/clouddata/cloudutils.h"

namespace CloudUtils {

int32_t getArchiveMD5(CPartsContainer*, BBInt*, uint32_t) { return 0; }

}  // namespace CloudUtils
