// The extracted values of a message (21228, 21267): the named expressions
// of "asextract.ini" searched in the message's texts, the captures gathered
// per section name into one compact JSON object, "phone" and "qq" rewritten
// by the phone/QQ normaliser and "btc" by the crypto normaliser.
//
// Texts, in this order: each text/html part (its text, then its visible
// text when the part hides text or its style sheets hold quoted strings),
// each text/plain part, the Subject. An expression sees the text as written
// when its section carries "s", else the lower-cased text; "phone"
// expressions see the text with its URLs cut out.
//
// Caps: each text is cut to maxTextSize bytes (0 searches nothing, a
// negative size searches whole texts); an expression takes at most its
// maximum hits per text; a capture keeps its first 255 bytes; a value is
// kept once per member. Searches run under the regex library's limits (a
// search that reaches one counts as no match), so the work is linear in the
// texts for the expressions shipped (see data/asextract.md).
//
// Reads the item's header map and parts container; writes only 21228 and
// 21267. The expressions and normalisers are only read: any number of items
// may be searched at once.
#pragma once

#include <cstdint>

#include "common/sstring.h"
#include "engines/clouddata/breaking_regex.h"

class CEmlItem;
class CPhoneQQNormalizer;
class CCryptoNormalizer;

namespace CloudUtils {

// Always 0. phoneQQ and crypto may be null: their members are then dropped.
int32_t storeRegexExtractions(CEmlItem* item, const CBreakingRegexList* expressions, int32_t maxTextSize,
                              const CPhoneQQNormalizer* phoneQQ, const CCryptoNormalizer* crypto);

// text without its URLs: from each "http://", "https://", "www", "ftp://" or
// "file://" (case-sensitive) up to the next CR, LF, blank, '"' or '>' (not
// included) or the end. 0, or -2 when out cannot be filled (left as it was).
int32_t removeUrls(const ascommon::sstring& text, ascommon::sstring* out);

}  // namespace CloudUtils
