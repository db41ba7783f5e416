// The values behind JSON texts kept in a property store, for the reader that
// would parse the text back: the writer that serialised a value hands it
// over with its text, and the reader of the same thread takes it instead of
// parsing. The text stays in the store for every other reader.
//
// A value is handed over only in the form the parse of its text gives (the
// reader's number types: integers from 0 to 2^31 - 1 as signed, larger ones
// as unsigned, negative ones as signed), brought into it when taken; a value
// whose text would not give it back exactly (a real number, a comment, an
// array with gaps, deep nesting) is not handed over, and its reader parses. A reader takes a value only while the
// store still holds the very bytes it was written as, so a text replaced or
// a store gone and its address reused is parsed as before.
//
// One small list per thread, the oldest dropped first: nothing is shared
// between threads, and a value not taken is let go later.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/json_compat.h"

namespace jsoncompat {

// Keeps value for the reader of text, text being what the caller stored
// under id in store. value is taken (left null either way).
void rememberParsed(const void* store, uint32_t id, std::string text, Json::Value&& value);

// The value kept for id of store, in the parsed form, moved into value and
// forgotten, when it was written as the length bytes of text and has that
// form; false (value untouched) otherwise.
bool takeParsed(const void* store, uint32_t id, const char* text, size_t length, Json::Value& value);

// Brings value into the form a parse of its written text gives; false when
// none exists (see above). Exposed for its tests.
bool toParsedForm(Json::Value& value);

}  // namespace jsoncompat
