// Free string routines of the common library: ASCII case folding, searching,
// tokenising and comparing of byte and wide (UTF-16) strings.
//
// Texts are zero-terminated unless a length is given. None of the routines
// throws; the ones that copy allocate through the host services and answer
// null when that fails. All are safe to call from any thread on distinct data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ascommon {

// ---- Byte strings ----------------------------------------------------------

// Lower-cases 'A'..'Z' in place up to the terminator; answers text (null for null).
char* asciiToLower(char* text);
// Lower-cases 'A'..'Z' over the length bytes at text, zeros included.
void asciiToLower(char* text, size_t length);
// Upper-cases in place with the C library (ASCII letters in the C locale).
char* strToUpper(char* text);

// Re-entrant tokeniser. With text set it starts there, with null it goes on
// from *context. Leading delimiters are skipped, the token is ended by writing
// a zero byte over the next delimiter, and *context is left after it (or at
// the end). Runs of delimiters give no empty tokens. Null when no token is
// left (*context is then cleared).
char* strTokenize(char* text, const char* delimiters, char** context);

// First occurrence of needle in haystack ignoring ASCII letter case (through
// lower-cased copies); a pointer into haystack, or null (also for a null
// argument or a failed allocation).
char* strFindNoCase(const char* haystack, const char* needle);

// ASCII case-insensitive search that allocates nothing. Null for a null
// argument or an empty haystack; an empty needle matches at the start of a
// non-empty haystack. Cost: O(haystack length * needle length).
char* stristr(const char* haystack, const char* needle);

// Searches haystack as given for an ASCII-lower-cased copy of needle (so it
// matches only where haystack is lower-case already). Null when not found or
// when the copy cannot be allocated.
char* strFindLowerNeedle(const char* haystack, const char* needle);

// One pattern of findFirstOfPatterns; matched is the search's own state.
struct SearchPattern {
  const char* text;
  size_t length;
  size_t matched;
};

// One pass over buffer for several patterns at once. The occurrence that
// ends first wins; among patterns ending at the same byte the one earlier in
// the table. Answers a pointer to the start of that occurrence and stores the
// pattern's table index in *index (when index is not null), or null (also
// for a null buffer or table). After a mismatch only a restart at the
// current byte is tried, so an occurrence that overlaps a longer partial
// match of the same pattern is missed (for example "aab" in "aaab").
const char* findFirstOfPatterns(const char* buffer, size_t length, SearchPattern* patterns, size_t count,
                                size_t* index);

// First occurrence of a byte sequence (embedded zeros allowed); null for an
// empty haystack or needle. Linear time.
const char* findBuffer(const char* haystack, size_t length, const char* needle, size_t needleLength);

// -1, 0 or 1 comparing the first min(lengthA, lengthB) bytes as signed
// characters; 0 when the shorter length is 0.
int compareBuffers(const char* a, size_t lengthA, const char* b, size_t lengthB);

// True when no byte before the terminator is 0x80 or above (also for "" and null).
bool isAscii(const char* text);
// True when none of the length bytes at text is 0x80 or above (zeros are
// ASCII here); true for length 0. Reads eight bytes at a time.
bool isAsciiBuffer(const char* text, size_t length);

// ---- Wide (UTF-16) strings -------------------------------------------------
// Case folding of single units goes through the C library (towlower);
// surrogates are never combined.

// -1, 0 or 1 after lower-casing each unit. The N form stops after n units or
// at a terminator of either text (answering 0 when all compared agree).
// A null text orders before any other.
int wcsCompareNoCase(const char16_t* a, const char16_t* b);
int wcsCompareNoCaseN(const char16_t* a, const char16_t* b, size_t n);

// -1, 0 or 1 over the first min(lengthA, lengthB) units as unsigned values.
int compareWideBuffers(const char16_t* a, size_t lengthA, const char16_t* b, size_t lengthB);

// Skips leading white space, takes an optional '-' or '+' and accumulates
// decimal digits up to the first non-digit (modulo 2^32); 0 for null.
int32_t wcsToInt(const char16_t* text);

// Lower-cases 'A'..'Z' in place; answers text.
char16_t* wcsToLower(char16_t* text);

// Case-sensitive search for needle; an empty needle matches at the start.
// Null when not found, for a null argument, or when the search tables
// cannot be allocated. Linear time.
const char16_t* wcsFind(const char16_t* haystack, const char16_t* needle);

// Wide forms of strFindNoCase (ASCII folding of copies) and strTokenize.
char16_t* wcsFindNoCase(const char16_t* haystack, const char16_t* needle);
char16_t* wcsTokenize(char16_t* text, const char16_t* delimiters, char16_t** context);

// Case-insensitive search, each unit lower-cased with the C library; linear
// time. An empty needle matches at the start (of an empty haystack too); null
// when not found, for a null argument or when an allocation fails.
char16_t* wcsistr(const char16_t* haystack, const char16_t* needle);

}  // namespace ascommon
