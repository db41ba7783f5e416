// Tests on the text of one URL that the link and image rules use.
// Byte-wise, linear in the text, no allocation; safe on any thread.
#pragma once

#include <string_view>

#include "common/sstring.h"

namespace codeheur {

// True when the text ends in ".jpeg", ".jpg", ".bmp", ".png", ".ico", ".tif"
// or ".gif", ignoring ASCII case; an unset text has none.
bool hasImageExtension(const ascommon::sstring& url);
// True when the text reads as "http://" and four decimal numbers separated
// by dots (anything after the fourth number is ignored).
bool isDottedIpHttpUrl(const ascommon::sstring& url);
// True when the text contains "%".
bool hasPercentChar(std::string_view text);

}  // namespace codeheur
