// Reads the decoded body of a MIME node into a buffer of its own.
#pragma once

#include <cstdint>

class IMimeEntity;

namespace nsEmlComponents {

// The decoded body into a new hostAlloc'd, NUL-terminated buffer (the node
// asked first for the size, then for the bytes). The bytes past what the
// node copied are zeroed, and *copied says how many it wrote: a node that
// delivers fewer bytes than it announced leaves no unread memory.
// -1 when the node answers no size, -2 when memory fails.
int32_t readDecodedBody(IMimeEntity* node, char** buffer, uint32_t* size, uint32_t* copied);

}  // namespace nsEmlComponents
