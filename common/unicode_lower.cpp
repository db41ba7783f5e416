#include "common/unicode_lower.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "common/utf_codecs.h"

using ascommon::kUnicodeLowerPairCount;
using ascommon::kUnicodeLowerPairs;

namespace {

// Characters with several lower-case forms in patterns: the code point and
// its alternatives as hexadecimal code points separated by spaces.
struct SpecialText {
  uint32_t codePoint;
  const char* text;
};
constexpr SpecialText kSpecialTexts[UNICODETOLOWER::kSpecialCount] = {
    {0x0130, "0069 0307"},      {0x0049, "0069 0307"},      {0x004A, "006A 0307"},      {0x012E, "012F 0307"},
    {0x00CC, "0069 0307 0300"}, {0x00CD, "0069 0307 0301"}, {0x0128, "0069 0307 0303"},
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "(" alternatives separated by "|" ")", each alternative as UTF-8.
constexpr size_t kMaxGroupBytes = 2 + 4 * UNICODETOLOWER::kMaxAlternatives + UNICODETOLOWER::kMaxAlternatives;

size_t writeGroupUtf8(const UNICODETOLOWER::SpecialEntry& entry, char* out) {
  size_t n = 0;
  out[n++] = '(';
  for (uint32_t i = 0; i < entry.count; ++i) {
    if (i) out[n++] = '|';
    n += ascommon::utf8EncodeCodePoint(entry.alternatives[i], out + n);
  }
  out[n++] = ')';
  return n;
}

// Room for one more character: callers guarantee length <= capacity.
inline bool hasRoom(size_t length, size_t capacity, size_t needed) { return capacity - length >= needed; }

// Builds the instance when the library loads; instance() keeps it
// function-local so that it is also ready for anything that lower-cases
// during another file's initialisation.
[[maybe_unused]] const UNICODETOLOWER& g_builtAtLoad = UNICODETOLOWER::instance();

}  // namespace

UNICODETOLOWER::UNICODETOLOWER()
    : m_table{}, m_special{}, m_specialLowest{UINT32_MAX}, m_specialHighest{0}, m_buckets{}, m_bucketIndexes{} {
  for (size_t e = 0; e < kSpecialCount; ++e) {
    SpecialEntry& entry = m_special[e];
    entry.codePoint = kSpecialTexts[e].codePoint;
    const char* p = kSpecialTexts[e].text;
    while (entry.count < kMaxAlternatives) {
      while (*p == ' ') ++p;
      if (*p == '\0') break;
      uint32_t value = 0;
      for (; *p != ' ' && *p != '\0'; ++p) {
        const int digit = hexDigit(*p);
        if (digit >= 0) value = (value << 4) | static_cast<uint32_t>(digit);
      }
      if (value == 0) break;
      entry.alternatives[entry.count++] = value;
    }
    if (entry.codePoint < m_specialLowest) m_specialLowest = entry.codePoint;
    if (entry.codePoint > m_specialHighest) m_specialHighest = entry.codePoint;
  }

  // Supplementary sources: count per bucket, hand out slices of the index
  // storage, then fill them in table order.
  uint32_t counts[kBucketCount] = {};
  for (size_t i = 0; i < kUnicodeLowerPairCount; ++i) {
    if (kUnicodeLowerPairs[i].codePoint >= kTableSize) ++counts[bucketOf(kUnicodeLowerPairs[i].codePoint)];
  }
  uint32_t starts[kBucketCount] = {};
  uint32_t used = 0;
  for (size_t b = 0; b < kBucketCount; ++b) {
    starts[b] = used;
    if (counts[b]) m_buckets[b].indexes = m_bucketIndexes + used;
    used += counts[b];
  }
  for (size_t i = 0; i < kUnicodeLowerPairCount; ++i) {
    const uint32_t c = kUnicodeLowerPairs[i].codePoint;
    if (c < kTableSize) continue;
    const uint32_t b = bucketOf(c);
    m_bucketIndexes[starts[b] + m_buckets[b].count++] = static_cast<uint32_t>(i);
  }

  for (uint32_t c = 0; c < kTableSize; ++c) m_table[c] = c;
  for (size_t i = 0; i < kUnicodeLowerPairCount; ++i) {
    if (kUnicodeLowerPairs[i].codePoint < kTableSize) m_table[kUnicodeLowerPairs[i].codePoint] = kUnicodeLowerPairs[i].lower;
  }
}

// Trivially destructible: the instance stays usable while other static
// objects are destroyed.
static_assert(std::is_trivially_destructible_v<UNICODETOLOWER>);

const UNICODETOLOWER& UNICODETOLOWER::instance() {
  static const UNICODETOLOWER s_instance;
  return s_instance;
}

uint32_t UNICODETOLOWER::tolower(uint32_t codePoint) const {
  if (codePoint < kTableSize) return m_table[codePoint];
  const Bucket& bucket = m_buckets[bucketOf(codePoint)];
  for (uint32_t i = 0; i < bucket.count; ++i) {
    const ascommon::UnicodeLowerPair& pair = kUnicodeLowerPairs[bucket.indexes[i]];
    if (pair.codePoint == codePoint) return pair.lower;
  }
  return codePoint;
}

const UNICODETOLOWER::SpecialEntry* UNICODETOLOWER::findSpecial(uint32_t codePoint) const {
  if (codePoint < m_specialLowest || codePoint > m_specialHighest) return nullptr;
  for (const SpecialEntry& entry : m_special) {
    if (entry.codePoint == codePoint) return &entry;
  }
  return nullptr;
}

// A sequence that is not its value's shortest form (an overlong form, a stray
// continuation byte read as a lead) is copied unchanged instead of being
// re-encoded: re-encoding would turn C0 AF into '/' or C0 80 into NUL, a
// character the text never spelled and that checks of the original never saw.
namespace {

// Writes at target the lower-case form of cp, or, when the len bytes at source
// are not cp's shortest form, those bytes unchanged; the caller has made room
// for 4 bytes. Answers the bytes written.
size_t writeLowered(const UNICODETOLOWER& lower, uint32_t cp, bool canonical, const char* source, uint8_t len,
                    char* target) {
  if (canonical) return ascommon::utf8EncodeCodePoint(lower.tolower(cp), target);
  std::memcpy(target, source, len);
  return len;
}

}  // namespace

int32_t UNICODETOLOWER::UTF8_tolower(const char* input, size_t inputLength, char* output, size_t outputCapacity,
                                     size_t* outputLength) const {
  if (!input || !output || !outputLength) return kErrNullArgument;
  size_t out = 0;
  *outputLength = 0;
  size_t pos = 0;
  while (pos < inputLength) {
    const auto lead = static_cast<uint8_t>(input[pos]);
    if (lead < 0x80) {
      if (!hasRoom(out, outputCapacity, 4)) return kErrOutputTooSmall;
      // The run of ASCII bytes at once, as far as 4 bytes stay free before
      // each of them (the check above, made once).
      const size_t limit = std::min(inputLength, pos + (outputCapacity - out - 3));
      do {
        output[out++] = static_cast<char>(m_table[static_cast<uint8_t>(input[pos++])]);
      } while (pos < limit && static_cast<uint8_t>(input[pos]) < 0x80);
      *outputLength = out;
      continue;
    }
    uint8_t len;
    const uint32_t cp = ascommon::utf8DecodeCodePoint(input + pos, inputLength - pos, &len);
    if (len == 0) return kErrInvalidInput;
    if (!hasRoom(out, outputCapacity, 4)) return kErrOutputTooSmall;
    out += writeLowered(*this, cp, ascommon::utf8IsCanonical(input + pos, len, cp), input + pos, len, output + out);
    *outputLength = out;
    pos += len;
  }
  return kOK;
}

int32_t UNICODETOLOWER::UTF8_regex_tolower(const char* input, size_t inputLength, char* output,
                                           size_t outputCapacity, size_t* outputLength) const {
  if (!input || !output || !outputLength) return kErrNullArgument;
  size_t out = 0;
  *outputLength = 0;
  bool escaped = false;
  bool inBrackets = false;
  size_t pos = 0;
  while (pos < inputLength) {
    const auto lead = static_cast<uint8_t>(input[pos]);
    uint8_t len = 1;
    uint32_t cp = lead;
    // Only a character in its shortest form is pattern syntax; anything else
    // is copied as it stands and means nothing to the pattern.
    bool canonical = true;
    if (lead >= 0x80) {
      cp = ascommon::utf8DecodeCodePoint(input + pos, inputLength - pos, &len);
      if (len == 0) return kErrInvalidInput;
      canonical = ascommon::utf8IsCanonical(input + pos, len, cp);
    }

    if (canonical && cp == '\\') {
      if (!hasRoom(out, outputCapacity, 1)) return kErrOutputTooSmall;
      output[out++] = '\\';
      escaped = !escaped;
    } else if (escaped) {
      if (!hasRoom(out, outputCapacity, len)) return kErrOutputTooSmall;
      std::memcpy(output + out, input + pos, len);
      out += len;
      escaped = false;
    } else {
      if (canonical) {
        if (cp == '[') inBrackets = true;
        else if (cp == ']') inBrackets = false;
      }
      const SpecialEntry* special = (canonical && !inBrackets) ? findSpecial(cp) : nullptr;
      if (special) {
        char group[kMaxGroupBytes];
        const size_t n = writeGroupUtf8(*special, group);
        if (!hasRoom(out, outputCapacity, n)) return kErrOutputTooSmall;
        std::memcpy(output + out, group, n);
        out += n;
      } else {
        if (!hasRoom(out, outputCapacity, 4)) return kErrOutputTooSmall;
        out += writeLowered(*this, cp, canonical, input + pos, len, output + out);
      }
    }
    *outputLength = out;
    pos += len;
  }
  return kOK;
}

int32_t UNICODETOLOWER::UTF32_tolower(const uint32_t* input, size_t inputBytes, uint32_t* output,
                                      size_t outputCapacityBytes, size_t* outputBytes) const {
  if (!input || !output || !outputBytes) return kErrNullArgument;
  *outputBytes = 0;
  const size_t units = inputBytes / sizeof(uint32_t);
  size_t out = 0;  // in bytes
  for (size_t i = 0; i < units; ++i) {
    if (!hasRoom(out, outputCapacityBytes, sizeof(uint32_t))) return kErrOutputTooSmall;
    output[out / sizeof(uint32_t)] = tolower(input[i]);
    out += sizeof(uint32_t);
    *outputBytes = out;
  }
  return kOK;
}

int32_t UNICODETOLOWER::UTF32_regex_tolower(const uint32_t* input, size_t inputBytes, uint32_t* output,
                                            size_t outputCapacityBytes, size_t* outputBytes) const {
  if (!input || !output || !outputBytes) return kErrNullArgument;
  *outputBytes = 0;
  constexpr size_t kUnit = sizeof(uint32_t);
  const size_t units = inputBytes / kUnit;
  const size_t capacity = outputCapacityBytes / kUnit;  // whole units only
  size_t out = 0;                                       // in units
  bool escaped = false;
  bool inBrackets = false;
  for (size_t i = 0; i < units; ++i) {
    const uint32_t cp = input[i];
    if (cp == '\\') {
      if (!hasRoom(out, capacity, 1)) return kErrOutputTooSmall;
      output[out++] = cp;
      escaped = !escaped;
    } else if (escaped) {
      if (!hasRoom(out, capacity, 1)) return kErrOutputTooSmall;
      output[out++] = cp;
      escaped = false;
    } else {
      if (cp == '[') inBrackets = true;
      else if (cp == ']') inBrackets = false;
      const SpecialEntry* special = inBrackets ? nullptr : findSpecial(cp);
      if (special) {
        const size_t n = 2 + special->count + (special->count ? special->count - 1 : 0);
        if (!hasRoom(out, capacity, n)) return kErrOutputTooSmall;
        output[out++] = '(';
        for (uint32_t a = 0; a < special->count; ++a) {
          if (a) output[out++] = '|';
          output[out++] = special->alternatives[a];
        }
        output[out++] = ')';
      } else {
        if (!hasRoom(out, capacity, 1)) return kErrOutputTooSmall;
        output[out++] = tolower(cp);
      }
    }
    *outputBytes = out * kUnit;
  }
  return kOK;
}

bool UNICODETOLOWER::isValidUTF8(const char* text, size_t length) {
  if (length == 0) return true;
  if (!text) return false;
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  size_t pos = 0;
  while (pos < length) {
    const uint8_t lead = s[pos];
    size_t n;
    if (lead < 0x80) n = 1;
    else if (lead < 0xC0) return false;
    else if (lead < 0xE0) n = 2;
    else if (lead < 0xF0) n = 3;
    else if (lead < 0xF8) n = 4;
    else return false;
    if (n > length - pos) return false;
    for (size_t i = 1; i < n; ++i) {
      if ((s[pos + i] & 0xC0) != 0x80) return false;
    }
    pos += n;
  }
  return true;
}
