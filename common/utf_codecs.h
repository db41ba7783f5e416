// UTF-8 / UTF-16 / UTF-32 buffer converters and single code-point encoders
// and decoders.
//
// UTF-8 text is handled as char bytes (read as unsigned), UTF-16 as char16_t
// units and UTF-32 as uint32_t values. Nothing here allocates, throws or
// reads outside the ranges it is given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ascommon {

// Result of the six buffer converters.
enum ConversionResult : int32_t {
  conversionOK = 0,     // the whole source was converted
  sourceExhausted = 1,  // the source ends inside a sequence or after a lone high surrogate
  targetExhausted = 2,  // the next character does not fit; the source stays on it
  sourceIllegal = 3,    // an illegal sequence (or, where stated, a replaced value)
};

// Flags of the UTF-8 readers. With kUtf8CheckLegal every sequence must pass
// isLegalUTF8 (RFC 3629) or the conversion stops with sourceIllegal on it.
// Without it the sequence length comes from the lead byte alone and overlong
// forms pass with their value.
enum : uint32_t { kUtf8CheckLegal = 2 };

constexpr uint32_t kReplacementChar = 0xFFFD;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

// Each converter reads from *sourceStart up to sourceEnd and writes from
// *targetStart up to targetEnd, advances both positions to where it stopped
// and answers a ConversionResult. On targetExhausted the source position is
// on the character that did not fit, so the caller may enlarge the target and
// continue.

// Code points above U+FFFF become surrogate pairs (both units must fit);
// surrogate code points and values above U+10FFFF become U+FFFD.
ConversionResult convertUTF8toUTF16(const char** sourceStart, const char* sourceEnd, char16_t** targetStart,
                                    char16_t* targetEnd, uint32_t flags);

// Surrogate code points become U+FFFD; values above U+10FFFF become U+FFFD and
// make the final result sourceIllegal while the conversion goes on.
ConversionResult convertUTF8toUTF32(const char** sourceStart, const char* sourceEnd, uint32_t** targetStart,
                                    uint32_t* targetEnd, uint32_t flags);

// A high surrogate followed by a low one is combined; any other surrogate unit
// is encoded alone as 3 bytes; a high surrogate as the last unit gives
// sourceExhausted.
ConversionResult convertUTF16toUTF8(const char16_t** sourceStart, const char16_t* sourceEnd, char** targetStart,
                                    char* targetEnd);

// Values above U+10FFFF become U+FFFD (3 bytes) and make the final result
// sourceIllegal while the conversion goes on.
ConversionResult convertUTF32toUTF8(const uint32_t** sourceStart, const uint32_t* sourceEnd, char** targetStart,
                                    char* targetEnd);

// Pairs are combined, lone surrogates copied; a high surrogate as the last
// unit gives sourceExhausted.
ConversionResult convertUTF16toUTF32(const char16_t** sourceStart, const char16_t* sourceEnd,
                                     uint32_t** targetStart, uint32_t* targetEnd);

// Surrogate values and values above U+10FFFF become U+FFFD; never
// sourceIllegal.
ConversionResult convertUTF32toUTF16(const uint32_t** sourceStart, const uint32_t* sourceEnd,
                                     char16_t** targetStart, char16_t* targetEnd);

// True when the length bytes (1-4) form one well-formed UTF-8 sequence by
// RFC 3629: the lead byte announces that length, continuations are 0x80-0xBF,
// no overlong form, no surrogate, nothing above U+10FFFF. Any other length is
// refused.
bool isLegalUTF8(const char* bytes, size_t length);

// Lenient decoder of one UTF-8 sequence at bytes (available bytes readable).
// The lead byte alone gives the length (below 0x80 one, below 0xE0 two - lead
// bytes 0x80-0xBF included -, below 0xF0 three, else four); the sequence must
// be available and its continuations 10xxxxxx. Overlong forms and surrogates
// decode as their value. Answers the value and stores the length (1-4) in
// *length; on failure (null bytes, too few bytes, a bad continuation) answers
// 0 and stores 0.
uint32_t utf8DecodeCodePoint(const char* bytes, size_t available, uint8_t* length);

// The length of the longest prefix of text (length bytes) that holds at most
// limit bytes and ends on a character boundary: when the first byte left out
// continues a multi-byte character begun before the limit (its lead at most
// three bytes back), the prefix ends before that lead. Bytes that are not
// UTF-8 there are cut at the limit. Constant work.
size_t utf8PrefixLength(const char* text, size_t length, size_t limit);

// True when the sequence of length bytes at bytes, which utf8DecodeCodePoint
// decoded to codePoint, is that value's shortest UTF-8 form (its own lead byte,
// no overlong form). Surrogates and values above U+10FFFF in their shortest
// form count as canonical: their bytes re-encode unchanged.
bool utf8IsCanonical(const char* bytes, uint8_t length, uint32_t codePoint);

// Writes one code point as UTF-8 and answers the bytes written: 1 below 0x80,
// 2 below 0x800, 3 below 0x10000, 4 from 0x10000 (values above 0x1FFFFF keep
// only their low 21 bits). output must hold 4 bytes.
uint8_t utf8EncodeCodePoint(uint32_t codePoint, char* output);

// One encoded code point: its byte count (1-4) and its UTF-8 bytes packed with
// the first byte in the highest used byte (a 2-byte sequence occupies the low
// 16 bits, first byte in bits 8-15).
struct SUtf8Char {
  uint8_t count;
  uint32_t bytes;
};

// Packs a code point (thresholds as utf8EncodeCodePoint), stores the count in
// *record (when not null) and answers the packed bytes.
uint32_t utf8PackCodePoint(uint32_t codePoint, SUtf8Char* record);

// Writes the record's bytes in order, first byte first, and answers how many
// (0 for a null output or a count outside 1-4). output must hold 4 bytes.
uint8_t utf8UnpackBytes(char* output, const SUtf8Char& record);

// Writes one code point as UTF-16 and answers the BYTES written: 4 for a
// surrogate pair (U+10000 to U+10FFFF), else 2. Values above U+10FFFF are
// written as U+FFFD. output must hold 2 units.
uint8_t utf16EncodeCodePoint(uint32_t codePoint, char16_t* output);

// Decodes one UTF-16 code point from units (availableBytes bytes readable).
// Stores in *length the bytes used: 2 for one unit, 4 for a high surrogate
// followed by a low one. Fewer than 2 bytes, a lone low surrogate, or a high
// surrogate without its low partner within the available bytes answer 0 and
// store 0. Units are read in host order.
uint32_t utf16DecodeCodePoint(const char16_t* units, size_t availableBytes, uint8_t* length);

}  // namespace ascommon
