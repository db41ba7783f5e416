// Words of the message's addresses that signatures blank out, so that one
// mailing sent to different people reads the same: an address or display
// name, ASCII-lower-cased, whole when it has at least 4 bytes, and each of
// its pieces between the bytes " ;<>()\"',[]@" that has at least 4 bytes.
//
// Linear in the texts' lengths. The list is the caller's; a word that cannot
// be appended (no memory) is dropped. Reads the headers only, so any number
// of threads may call at once on shared headers.
#pragma once

#include <cstdint>

#include "common/array.h"
#include "common/bbint.h"
#include "common/sstring.h"
#include "engines/htmlparser/header_breaker.h"

namespace CloudUtils {

using WordList = BBStringList;

inline constexpr const char* kAddressWordDelimiters = " ;<>()\"',[]@";
inline constexpr size_t kAddressWordMin = 4;

// The words of one text (empty texts add nothing).
void addAddressWords(const ascommon::sstring& text, WordList& words);

// For each parsed address of the named address header (absent or of another
// kind: nothing): with withAddress its address text first, then its display
// name.
void addHeaderAddressWords(nsEmlComponents::HeaderMap* headers, const char* name, bool withAddress,
                           WordList& words);

// The words of the body fingerprint: To (addresses and names), Cc (the
// same), then the display names of From (never the sender's address).
void getAddressWords(nsEmlComponents::HeaderMap* headers, WordList& words);

}  // namespace CloudUtils
