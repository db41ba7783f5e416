// Writing changed header objects back into the message, and the form a value
// takes before it is stored in a header object for writing.
//
// commitHeaders walks a header map (header_breaker.h) in the map's order and,
// for every header whose changed flag (m_bModified) is set and that has a raw
// value, writes the raw value into the entity under the map key through the
// packer (IMimeEntity::SetHeader): a header that holds the last field of its
// name (m_bLastOfName) replaces that field alone and every other field of the
// name stays as it was (kSetHeaderReplaceLast); any other header replaces
// every field of its name (kSetHeaderReplace), so a stale copy of a header
// the modules write does not survive beside it. The packer keeps the
// spelling of a field it finds, appends one it does not, and
// makes the value safe for the message: line breaks become blanks and the
// field is folded to RFC 5322 line lengths. The changed flags stay set, so a
// second commit writes the same headers again. Work is linear in the map.
#pragma once

#include <cstdint>

#include "common/sstring.h"
#include "engines/htmlparser/header_breaker.h"

class IMimeEntity;

namespace nsEmlComponents {

// 0; -1 for a null entity. A field the packer refuses (a name that is not
// printable ASCII, a value over its cap) is traced and skipped, so the other
// headers are still written.
int32_t commitHeaders(const HeaderMap& map, IMimeEntity* entity);

// value as one logical line: a run of CR and LF followed by a blank or a tab
// is an unfolding and is dropped, any other run becomes one blank, and a run
// at either end is dropped. Null gives an unset out. 0, or -2 when memory
// fails (out then unset). Linear in the value.
int32_t singleLineValue(const char* value, ascommon::sstring& out);

}  // namespace nsEmlComponents
