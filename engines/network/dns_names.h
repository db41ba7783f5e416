// Query names for DNS block lists: a URL cut to its host and path, every
// character a DNS label should not carry escaped, and a dot inserted so that
// no label is longer than 50 characters.
//
// Escaped characters (32): $ - _ . + ! * ' ( ) , ~ ` @ # % ^ & = { } \ [ ] | " ; < > ? / :
// each written as "-" and its code in two lower-case hexadecimal digits (a
// dot becomes "-2e", a dash "-2d").
//
// Every function writes at most `size` bytes into the caller's buffer, the
// terminator included, answers 0 or -3 (a missing argument or an output that
// does not fit), and is linear in its input. No allocation, no shared state.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kDnsLabelSplit = 50;

// Skips a leading "http://", "https://", "file://" or "ftp://", then "www."
// (both case-sensitive); copies the rest (cut to size - 1 characters), cuts it
// at the first '?' and then at the first '#' (-3 when nothing is left) and
// removes one trailing '/'.
int32_t urlToHostPath(const char* url, char* output, size_t size);

// Copies text with the escaped characters escaped. Output too small: -3, the
// output holding (terminated) what fitted.
int32_t escapeDnsName(const char* text, char* output, size_t size);

// Copies text writing '.' before each character whose position (from 0) is a
// non-zero multiple of 50. An empty text leaves the output as it is.
int32_t dotDnsName(const char* text, char* output, size_t size);

// Turns each escape of one of the escaped characters back into the character;
// other text is copied as it is.
int32_t unescapeDnsName(const char* text, char* output, size_t size);

bool isDnsEscapedChar(char c);

// The 32 lower-case hexadecimal digits of text's MD5 and a terminator: 0, or
// -3 for a missing text or output or an output of fewer than 33 bytes.
int32_t md5HexText(const char* text, char* output, size_t size);

// The value of a text of lower-case hexadecimal digits; 0 for an empty text,
// -1 for a missing text, any other character, or a value above INT64_MAX.
int64_t hexToNumber(const char* text);
int64_t hexToNumber(const char16_t* text);
