#include "common/utf_codecs.h"

namespace ascommon {
namespace {

constexpr uint32_t kHighSurrogateFirst = 0xD800;
constexpr uint32_t kHighSurrogateLast = 0xDBFF;
constexpr uint32_t kLowSurrogateFirst = 0xDC00;
constexpr uint32_t kLowSurrogateLast = 0xDFFF;

constexpr bool isHighSurrogate(uint32_t u) { return u >= kHighSurrogateFirst && u <= kHighSurrogateLast; }
constexpr bool isLowSurrogate(uint32_t u) { return u >= kLowSurrogateFirst && u <= kLowSurrogateLast; }
constexpr bool isSurrogate(uint32_t u) { return u >= kHighSurrogateFirst && u <= kLowSurrogateLast; }

constexpr uint32_t combineSurrogates(uint32_t high, uint32_t low) {
  return ((high - kHighSurrogateFirst) << 10) + (low - kLowSurrogateFirst) + 0x10000;
}

// Bytes after the lead byte, judged on the lead byte alone (the readers'
// lenient length: 0x80-0xBF count as single bytes, 0xF8-0xFF as 5- and 6-byte
// leads).
constexpr uint32_t trailingBytes(uint8_t lead) {
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  if (lead < 0xF8) return 3;
  if (lead < 0xFC) return 4;
  return 5;
}

// The marker bits a sequence of 1 + trailing bytes carries when its bytes are
// summed as v = (v << 6) + byte: the lead's marker shifted past the trailing
// bytes plus 0x80 in every continuation's place (32-bit arithmetic).
constexpr uint32_t markerOffset(uint32_t trailing) {
  constexpr uint32_t leadMarkers[6] = {0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  uint32_t offset = leadMarkers[trailing];
  for (uint32_t i = 0; i < trailing; ++i) offset = (offset << 6) + 0x80;
  return offset;
}

constexpr uint32_t kMarkerOffsets[6] = {markerOffset(0), markerOffset(1), markerOffset(2),
                                        markerOffset(3), markerOffset(4), markerOffset(5)};
static_assert(kMarkerOffsets[1] == 0x3080 && kMarkerOffsets[3] == 0x03C82080);

// Reads the sequence of 1 + trailing bytes at s (all available).
uint32_t readLenient(const uint8_t* s, uint32_t trailing) {
  uint32_t v = 0;
  for (uint32_t i = 0; i <= trailing; ++i) v = (v << 6) + s[i];
  return v - kMarkerOffsets[trailing];
}

constexpr uint32_t utf8Length(uint32_t codePoint) {
  return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// Writes codePoint as utf8Length(codePoint) bytes.
uint8_t writeUtf8(uint32_t codePoint, uint8_t* out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<uint8_t>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  out[0] = static_cast<uint8_t>(0xF0 | ((codePoint >> 18) & 0x07));
  out[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
  return 4;
}

constexpr bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Reads the code point at source (before sourceEnd): a high surrogate joins
// the low one after it, an unpaired low or high surrogate stands for itself.
// Sets next past what was read; false when the input ends after a high
// surrogate whose partner may still come.
bool readUtf16(const char16_t* source, const char16_t* sourceEnd, uint32_t& ch, const char16_t*& next) {
  ch = *source;
  next = source + 1;
  if (!isHighSurrogate(ch)) return true;
  if (next >= sourceEnd) return false;
  if (isLowSurrogate(*next)) {
    ch = combineSurrogates(ch, *next);
    ++next;
  }
  return true;
}

// Writes ch at target, which has room for at least one unit: a surrogate or
// a value beyond the code space becomes the replacement character, a
// supplementary character a surrogate pair. False, with nothing written,
// when the pair does not fit before targetEnd.
bool writeUtf16(uint32_t ch, char16_t*& target, const char16_t* targetEnd) {
  if (ch <= 0xFFFF) {
    *target++ = static_cast<char16_t>(isSurrogate(ch) ? kReplacementChar : ch);
  } else if (ch > kMaxCodePoint) {
    *target++ = static_cast<char16_t>(kReplacementChar);
  } else {
    if (targetEnd - target < 2) return false;
    const uint32_t v = ch - 0x10000;
    *target++ = static_cast<char16_t>(kHighSurrogateFirst + (v >> 10));
    *target++ = static_cast<char16_t>(kLowSurrogateFirst + (v & 0x3FF));
  }
  return true;
}

}  // namespace

bool isLegalUTF8(const char* bytes, size_t length) {
  if (!bytes || length < 1 || length > 4) return false;
  const auto* s = reinterpret_cast<const uint8_t*>(bytes);
  const uint8_t lead = s[0];
  size_t expected;
  if (lead < 0x80) {
    expected = 1;
  } else if (lead < 0xC2) {
    return false;  // continuation bytes and the overlong leads C0, C1
  } else if (lead < 0xE0) {
    expected = 2;
  } else if (lead < 0xF0) {
    expected = 3;
  } else if (lead <= 0xF4) {
    expected = 4;
  } else {
    return false;
  }
  if (length != expected) return false;
  if (length == 1) return true;

  const uint8_t second = s[1];
  switch (lead) {
    case 0xE0: if (second < 0xA0 || second > 0xBF) return false; break;  // overlong
    case 0xED: if (second < 0x80 || second > 0x9F) return false; break;  // surrogates
    case 0xF0: if (second < 0x90 || second > 0xBF) return false; break;  // overlong
    case 0xF4: if (second < 0x80 || second > 0x8F) return false; break;  // above U+10FFFF
    default: if (!isContinuation(second)) return false; break;
  }
  for (size_t i = 2; i < length; ++i) {
    if (!isContinuation(s[i])) return false;
  }
  return true;
}

namespace {

// The UTF-8 reader shared by the converters to UTF-16 and UTF-32. write
// stores one code point at target (which has room for at least one unit) and
// returns false to stop before the character; it may set result and go on.
template <typename Unit, typename Write>
ConversionResult convertFromUTF8(const char** sourceStart, const char* sourceEnd, Unit** targetStart,
                                 Unit* targetEnd, uint32_t flags, Write write) {
  ConversionResult result = conversionOK;
  const auto* source = reinterpret_cast<const uint8_t*>(*sourceStart);
  const auto* end = reinterpret_cast<const uint8_t*>(sourceEnd);
  Unit* target = *targetStart;
  while (source < end) {
    const uint32_t trailing = trailingBytes(*source);
    if (trailing >= static_cast<size_t>(end - source)) {
      result = sourceExhausted;
      break;
    }
    if ((flags & kUtf8CheckLegal) &&
        !isLegalUTF8(reinterpret_cast<const char*>(source), trailing + 1)) {
      result = sourceIllegal;
      break;
    }
    const uint32_t ch = readLenient(source, trailing);
    if (target >= targetEnd) {
      result = targetExhausted;
      break;
    }
    if (!write(ch, target, targetEnd, result)) break;
    source += trailing + 1;
  }
  *sourceStart = reinterpret_cast<const char*>(source);
  *targetStart = target;
  return result;
}

}  // namespace

ConversionResult convertUTF8toUTF16(const char** sourceStart, const char* sourceEnd, char16_t** targetStart,
                                    char16_t* targetEnd, uint32_t flags) {
  auto write = [](uint32_t ch, char16_t*& target, char16_t* targetEnd, ConversionResult& result) {
    if (writeUtf16(ch, target, targetEnd)) return true;
    result = targetExhausted;
    return false;
  };
  return convertFromUTF8(sourceStart, sourceEnd, targetStart, targetEnd, flags, write);
}

ConversionResult convertUTF8toUTF32(const char** sourceStart, const char* sourceEnd, uint32_t** targetStart,
                                    uint32_t* targetEnd, uint32_t flags) {
  auto write = [](uint32_t ch, uint32_t*& target, uint32_t*, ConversionResult& result) {
    if (ch > kMaxCodePoint) {
      *target++ = kReplacementChar;
      result = sourceIllegal;  // reported at the end; the conversion goes on
    } else {
      *target++ = isSurrogate(ch) ? kReplacementChar : ch;
    }
    return true;
  };
  return convertFromUTF8(sourceStart, sourceEnd, targetStart, targetEnd, flags, write);
}

ConversionResult convertUTF16toUTF8(const char16_t** sourceStart, const char16_t* sourceEnd, char** targetStart,
                                    char* targetEnd) {
  ConversionResult result = conversionOK;
  const char16_t* source = *sourceStart;
  auto* target = reinterpret_cast<uint8_t*>(*targetStart);
  const auto* end = reinterpret_cast<const uint8_t*>(targetEnd);
  while (source < sourceEnd) {
    uint32_t ch;
    const char16_t* next;
    if (!readUtf16(source, sourceEnd, ch, next)) {
      result = sourceExhausted;
      break;
    }
    const uint32_t bytes = utf8Length(ch);
    if (static_cast<size_t>(end - target) < bytes) {
      result = targetExhausted;
      break;
    }
    target += writeUtf8(ch, target);
    source = next;
  }
  *sourceStart = source;
  *targetStart = reinterpret_cast<char*>(target);
  return result;
}

ConversionResult convertUTF32toUTF8(const uint32_t** sourceStart, const uint32_t* sourceEnd, char** targetStart,
                                    char* targetEnd) {
  ConversionResult result = conversionOK;
  const uint32_t* source = *sourceStart;
  auto* target = reinterpret_cast<uint8_t*>(*targetStart);
  const auto* end = reinterpret_cast<const uint8_t*>(targetEnd);
  while (source < sourceEnd) {
    uint32_t ch = *source;
    bool replaced = false;
    if (ch > kMaxCodePoint) {
      ch = kReplacementChar;
      replaced = true;
    }
    const uint32_t bytes = utf8Length(ch);
    if (static_cast<size_t>(end - target) < bytes) {
      result = targetExhausted;
      break;
    }
    if (replaced) result = sourceIllegal;  // reported at the end; the conversion goes on
    target += writeUtf8(ch, target);
    ++source;
  }
  *sourceStart = source;
  *targetStart = reinterpret_cast<char*>(target);
  return result;
}

ConversionResult convertUTF16toUTF32(const char16_t** sourceStart, const char16_t* sourceEnd,
                                     uint32_t** targetStart, uint32_t* targetEnd) {
  ConversionResult result = conversionOK;
  const char16_t* source = *sourceStart;
  uint32_t* target = *targetStart;
  while (source < sourceEnd) {
    uint32_t ch;
    const char16_t* next;
    if (!readUtf16(source, sourceEnd, ch, next)) {
      result = sourceExhausted;
      break;
    }
    if (target >= targetEnd) {
      result = targetExhausted;
      break;
    }
    *target++ = ch;
    source = next;
  }
  *sourceStart = source;
  *targetStart = target;
  return result;
}

ConversionResult convertUTF32toUTF16(const uint32_t** sourceStart, const uint32_t* sourceEnd,
                                     char16_t** targetStart, char16_t* targetEnd) {
  ConversionResult result = conversionOK;
  const uint32_t* source = *sourceStart;
  char16_t* target = *targetStart;
  while (source < sourceEnd) {
    const uint32_t ch = *source;
    if (target >= targetEnd || !writeUtf16(ch, target, targetEnd)) {
      result = targetExhausted;
      break;
    }
    ++source;
  }
  *sourceStart = source;
  *targetStart = target;
  return result;
}

uint32_t utf8DecodeCodePoint(const char* bytes, size_t available, uint8_t* length) {
  uint8_t dummy;
  uint8_t& len = length ? *length : dummy;
  len = 0;
  if (!bytes || available == 0) return 0;
  const auto* s = reinterpret_cast<const uint8_t*>(bytes);
  const uint8_t lead = s[0];
  if (lead < 0x80) {
    len = 1;
    return lead;
  }
  if (lead < 0xE0) {
    if (available < 2 || !isContinuation(s[1])) return 0;
    len = 2;
    return (static_cast<uint32_t>(lead & 0x1F) << 6) | (s[1] & 0x3F);
  }
  if (lead < 0xF0) {
    if (available < 3 || !isContinuation(s[1]) || !isContinuation(s[2])) return 0;
    len = 3;
    return (static_cast<uint32_t>(lead & 0x0F) << 12) | (static_cast<uint32_t>(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
  }
  if (available < 4 || !isContinuation(s[1]) || !isContinuation(s[2]) || !isContinuation(s[3])) return 0;
  len = 4;
  return (static_cast<uint32_t>(lead & 0x07) << 18) | (static_cast<uint32_t>(s[1] & 0x3F) << 12) |
         (static_cast<uint32_t>(s[2] & 0x3F) << 6) | (s[3] & 0x3F);
}

size_t utf8PrefixLength(const char* text, size_t length, size_t limit) {
  if (!text || length <= limit) return length;
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  if (!isContinuation(s[limit])) return limit;
  size_t lead = limit;
  while (lead > 0 && limit - lead < 3 && isContinuation(s[lead])) --lead;
  const uint8_t first = s[lead];
  const size_t span = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  return span > 1 && lead + span > limit ? lead : limit;
}

bool utf8IsCanonical(const char* bytes, uint8_t length, uint32_t codePoint) {
  if (!bytes) return false;
  const uint8_t lead = static_cast<uint8_t>(bytes[0]);
  switch (length) {
    case 1: return lead < 0x80;
    case 2: return lead >= 0xC2 && lead <= 0xDF;  // C0, C1 only spell overlong forms
    case 3: return lead >= 0xE0 && lead <= 0xEF && codePoint >= 0x800;
    case 4: return lead >= 0xF0 && lead <= 0xF7 && codePoint >= 0x10000;
    default: return false;
  }
}

uint8_t utf8EncodeCodePoint(uint32_t codePoint, char* output) {
  return writeUtf8(codePoint, reinterpret_cast<uint8_t*>(output));
}

uint32_t utf8PackCodePoint(uint32_t codePoint, SUtf8Char* record) {
  uint8_t bytes[4];
  const uint8_t count = writeUtf8(codePoint, bytes);
  uint32_t packed = 0;
  for (uint8_t i = 0; i < count; ++i) packed = (packed << 8) | bytes[i];
  if (record) {
    record->count = count;
    record->bytes = packed;
  }
  return packed;
}

uint8_t utf8UnpackBytes(char* output, const SUtf8Char& record) {
  if (!output || record.count < 1 || record.count > 4) return 0;
  for (uint8_t i = 0; i < record.count; ++i) {
    output[i] = static_cast<char>((record.bytes >> (8 * (record.count - 1 - i))) & 0xFF);
  }
  return record.count;
}

uint8_t utf16EncodeCodePoint(uint32_t codePoint, char16_t* output) {
  if (codePoint > kMaxCodePoint) {
    output[0] = static_cast<char16_t>(kReplacementChar);
    return 2;
  }
  if (codePoint < 0x10000) {
    output[0] = static_cast<char16_t>(codePoint);
    return 2;
  }
  const uint32_t v = codePoint - 0x10000;
  output[0] = static_cast<char16_t>(kHighSurrogateFirst + (v >> 10));
  output[1] = static_cast<char16_t>(kLowSurrogateFirst + (v & 0x3FF));
  return 4;
}

uint32_t utf16DecodeCodePoint(const char16_t* units, size_t availableBytes, uint8_t* length) {
  uint8_t dummy;
  uint8_t& len = length ? *length : dummy;
  len = 0;
  if (!units || availableBytes < 2) return 0;
  const uint32_t first = units[0];
  if (isLowSurrogate(first)) return 0;
  if (isHighSurrogate(first)) {
    if (availableBytes < 4 || !isLowSurrogate(units[1])) return 0;
    len = 4;
    return combineSurrogates(first, units[1]);
  }
  len = 2;
  return first;
}

}  // namespace ascommon
