// The real-time filter's text log of requests and answers: a file of mode
// 0600 in a folder only this user can write to. In a folder that others may
// write to (such as a shared temporary folder) the file goes into the
// private subfolder "orvel-rtda-<uid>" (made 0700, refused unless it is this
// user's own real folder). Neither the folder nor the file may be a
// symbolic link, and the name must be a plain file name.
#pragma once

#include <cstdio>

namespace nsEmlModules {

// The opened log (truncated), or null with the reason traced by the caller;
// path receives the file's path for the trace (at most pathSize - 1 bytes).
FILE* openPrivateLog(const char* folder, const char* name, char* path, size_t pathSize);

}  // namespace nsEmlModules
