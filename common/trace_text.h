// Message text in trace lines: texts of a message (bodies, subjects, the
// texts a signature was computed from) are hostile and can be large, so a
// trace shows at most kTracedTextBytes of one, through "%.*s" with
// tracedLength(), and only at the most verbose level.
#pragma once

#include <cstddef>

namespace ascommon {

inline constexpr size_t kTracedTextBytes = 160;

// The byte count to print of a text of length bytes.
inline int tracedLength(size_t length) {
  return static_cast<int>(length < kTracedTextBytes ? length : kTracedTextBytes);
}

}  // namespace ascommon
