// Text helpers of the header classes and the part breaker: the decoders of
// RFC 2047 encoded words, trimming, skipping and name=value splitting of
// header text, and the plain-text URL extractors.
//
// The char* helpers work in place on zero-terminated text; the decoders take
// explicit lengths and never write more than the capacity they are given.
// Every routine is linear in its input and safe on distinct data from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/array.h"
#include "common/sstring.h"

namespace nsEmlBreakerUtils {

// What a decoder did.
struct SDecodeStatus {
  // Quoted-printable: an '=' without two following characters. Base64: the
  // length is not a multiple of 4, or a byte outside the alphabet.
  uint8_t irregular = 0;
  uint64_t written = 0;  // bytes written, the terminator not counted
  // Quoted-printable: whether all input was read (the output may fill up
  // first). Base64: always 1.
  uint8_t inputConsumed = 0;
};

// The "Q" form: "=XY" gives one byte (no check that X and Y are hexadecimal),
// "=" before a line break is a soft break, tabs and line breaks are dropped,
// '_' is a blank. At most outCap bytes and a terminator (out holds
// outCap + 1). Answers 0.
int32_t decodeQuotedPrintable(const char* in, size_t inLen, char* out, size_t outCap, SDecodeStatus* status);

// Base64 over whole groups of four (a rest is ignored); bytes outside the
// alphabet count as 0. Writes fewer than outCap - 1 bytes and a terminator.
// By default bytes of value 0 are not written (that is also how padding
// vanishes); keepZeroBytes writes them and drops only the padding, for
// binary content such as UTF-16 text. Answers 0.
int32_t decodeBase64(const char* in, size_t inLen, char* out, size_t outCap, SDecodeStatus* status,
                     bool keepZeroBytes = false);

// Skips leading bytes of set, writes zeros over trailing ones and answers the
// first kept byte (an empty text answers itself; null answers null).
char* trimSet(char* text, const char* set);
char* trimSetVariant(char* text, const char* set);
// The first byte not in set.
char* skipSet(char* text, const char* set);

// target = source, then (when the copy holds text and target records no
// error) lower-cased as UTF8_tolower(true) does it. ASCII text (the most
// common) has only its letters mapped, in place: no Unicode tables, no second
// block. The content and the error are the plain path's; the capacity is the
// copy's (length + 1).
void lowerCopy(ascommon::sstring& target, const ascommon::sstring& source);
// 'a'..'z', 'A'..'Z', '0'..'9', '/', ':' and '\\'.
bool isUrlChar(char c);

// Splits a name=value token in place. Without '=': the token trimmed of
// blanks, line breaks and double quotes, *value null. With '=': the name
// before it (so trimmed) and the value after it, leading blanks and tabs
// skipped, running to the next double quote (a quoted value keeps inner
// blanks and ';'). context is the tokenizer state (ascommon::strTokenize);
// pass one that no enclosing split uses. Null for a null token.
char* splitParameter(char* token, char** context, char** value);

// One URL found by the old plain-text extractors.
struct ExtractedUrl {
  ascommon::sstring url;
  ascommon::sstring unused;
  uint64_t start = 0;   // offset of the URL in the scanned text
  uint64_t length = 0;  // its length there
};
using ExtractedUrlList = ascommon::CArray<ExtractedUrl>;

// Rewrites the entry's text: "&#NNN;" gives that byte when it is 32..127
// (else nothing), "%XY" gives its byte when it is 1..127 (else nothing); any
// other byte stays. *changed (when not null) is set when a decoded byte is a
// letter, a digit, '/', ':' or '\\'. 0, or -10 when memory fails.
int32_t unescapeUrlEntry(ExtractedUrl& entry, bool* changed);

// Appends the URLs that begin "http://", "https://" or "www." (ASCII case
// ignored). The text is read to its terminator; inLength is not used. 0, -10
// when the list cannot grow, or the error of unescapeUrlEntry.
int32_t ExtractURLs_HTTP(const char* text, uint64_t inLength, ExtractedUrlList& list);

}  // namespace nsEmlBreakerUtils
