// The charset group of a message or MIME part, as the SQMD summary and the
// message-properties record name it: 1 East Asian, 2 Cyrillic, 3 any other
// charset, 0 none. Constant tables; any thread, linear in the name.
#pragma once

#include <cstdint>

#include "common/map.h"
#include "common/sstring.h"

namespace nsEmlComponents {
class CHeader;
}

namespace sqmdutils {

inline constexpr int32_t kCharsetNone = 0;
inline constexpr int32_t kCharsetEastAsian = 1;
inline constexpr int32_t kCharsetCyrillic = 2;
inline constexpr int32_t kCharsetOther = 3;

// The group of a charset name, compared ignoring ASCII case; 0 for null or
// an empty name.
int32_t classifyCharset(const char* name);

// 0 when the map has no "CONTENT-TYPE" header; else the group of its charset
// parameter, 1 or 2, and 3 for anything else (no charset included).
int32_t getCharsetGroup(const ascommon::CMap<ascommon::sstring, nsEmlComponents::CHeader*>* headers);

}  // namespace sqmdutils
