#include "engines/fuzzy/fuzzy_generator.h"

#include <cstring>
#include <limits>

#include "common/as_services.h"
#include "common/host_alloc.h"
#include "common/md5.h"

namespace {

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz";
constexpr uint32_t kLetterHashStart = 0x28021967u;
constexpr uint32_t kLetterHashPrime = 0x01000193u;
constexpr uint32_t kWindow = 7;

struct RollingHash {
  uint8_t window[kWindow] = {};
  uint32_t h1 = 0, h2 = 0, h3 = 0;
  uint32_t slot = 0;  // the count of bytes so far, modulo the window

  void update(uint8_t c) {
    h2 = h2 + kWindow * c - h1;
    h1 = h1 + c - window[slot];
    window[slot] = c;
    slot = slot + 1 == kWindow ? 0 : slot + 1;
    h3 = (h3 << 5) ^ c;
  }
  uint32_t value() const { return h1 + h2 + h3; }
};

// Bytes of the character that starts with lead, never past the end.
inline uint32_t groupLength(uint8_t lead, uint32_t left) {
  if (lead < 0xC0) return 1;
  uint32_t length = 1;
  if (lead >= 0xC0 && lead <= 0xDF)
    length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    length = 3;
  else if (lead >= 0xF0 && lead <= 0xF7)
    length = 4;
  return length < left ? length : left;
}

bool isTrigger(uint32_t value, uint32_t blockSize) { return value % blockSize == blockSize - 1; }

uint32_t clampLength(size_t length) {
  return length > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                       : static_cast<uint32_t>(length);
}

void clearOutputs(char** signature, size_t* signatureLength) {
  if (signature) *signature = nullptr;
  if (signatureLength) *signatureLength = 0;
}

void md5Of(const uint8_t* data, size_t length, unsigned char digest[16]) {
  ascommon::MD5Context context;
  ascommon::md5Init(&context);
  // The digest service takes 32-bit lengths.
  while (length > 0) {
    const uint32_t piece = clampLength(length);
    ascommon::md5Update(&context, data, piece);
    data += piece;
    length -= piece;
  }
  ascommon::md5Final(digest, &context);
}

// Feeds the character at text[i] (a byte of its own, or a UTF-8 group) to the
// rolling hash and the letter's sum; answers where the next one starts.
inline uint32_t feedCharacter(const uint8_t* text, uint32_t i, uint32_t length, RollingHash& roll, uint32_t& sum) {
  if (text[i] < 0xC0) {
    // A byte of its own: most of a text.
    roll.update(text[i]);
    sum = (sum * kLetterHashPrime) ^ text[i];
    return i + 1;
  }
  const uint32_t group = groupLength(text[i], length - i);
  for (uint32_t k = 0; k < group; ++k) {
    roll.update(text[i + k]);
    sum = (sum * kLetterHashPrime) ^ text[i + k];
  }
  return i + group;
}

}  // namespace

int32_t fuzzyCountTriggers(const uint8_t* text, uint32_t length, uint32_t limit, uint32_t blockSize) {
  if (!text || blockSize == 0) return 0;
  RollingHash roll;
  uint64_t count = 0;
  for (uint32_t i = 0; i < length;) {
    if (text[i] < 0xC0) {
      roll.update(text[i++]);
    } else {
      const uint32_t group = groupLength(text[i], length - i);
      for (uint32_t k = 0; k < group; ++k) roll.update(text[i + k]);
      i += group;
    }
    if (isTrigger(roll.value(), blockSize) && ++count > limit) return -1;
  }
  return count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                             : static_cast<int32_t>(count);
}

int32_t fuzzyGenerate(const uint8_t* text, uint32_t length, char** signature, size_t* signatureLength,
                      uint32_t blockSize, uint32_t maxLetters) {
  if (blockSize == 0) return kFuzzyNoSignature;
  auto* out = static_cast<char*>(ascommon::hostAllocNoThrow(static_cast<size_t>(maxLetters) + 1));
  if (!out) return kFuzzyNoMemory;
  std::memset(out, 0, static_cast<size_t>(maxLetters) + 1);
  // Room for maxLetters - 1 letters; a limit of 0 or 1 letter leaves none.
  const uint32_t room = maxLetters > 0 ? maxLetters - 1 : 0;
  uint32_t letters = 0;
  bool full = room == 0 && length > 0;
  RollingHash roll;
  uint32_t sum = kLetterHashStart;
  if (text) {
    for (uint32_t i = 0; i < length && !full;) {
      i = feedCharacter(text, i, length, roll, sum);
      if (isTrigger(roll.value(), blockSize)) {
        if (letters >= room) {
          full = true;
          break;
        }
        out[letters++] = kAlphabet[sum % 26];
        sum = kLetterHashStart;
      }
      if (letters >= room) full = true;
    }
  }
  // The stretch after the last trigger point gives one more letter.
  if (!full && length > 0 && roll.value() != 0 && letters < room) out[letters++] = kAlphabet[sum % 26];
  out[letters] = 0;
  *signature = out;
  if (signatureLength) *signatureLength = letters;
  return 0;
}

namespace {

// fuzzyCountTriggers(text, length, limit, blockSize) and fuzzyGenerate(text,
// length, out, ..., blockSize, limit + 1) in one pass over the text: out has
// room for limit + 1 bytes, letters gets the letters written. The count
// stops past the limit only once the letters are full, so both answers are
// those of the two passes.
int32_t countAndGenerate(const uint8_t* text, uint32_t length, uint32_t limit, uint32_t blockSize, char* out,
                         uint32_t& letters) {
  const uint32_t room = limit;
  letters = 0;
  bool full = room == 0 && length > 0;
  RollingHash roll;
  uint32_t sum = kLetterHashStart;
  uint64_t count = 0;
  // The letters fill only at a trigger point: whether they are full is
  // decided there (and above, for no room).
  for (uint32_t i = 0; i < length;) {
    i = feedCharacter(text, i, length, roll, sum);
    if (isTrigger(roll.value(), blockSize)) {
      if (!full) {
        out[letters++] = kAlphabet[sum % 26];
        sum = kLetterHashStart;
        full = letters >= room;
      }
      if (++count > limit) return -1;  // the letters are full by now
    }
  }
  if (!full && length > 0 && roll.value() != 0 && letters < room) out[letters++] = kAlphabet[sum % 26];
  out[letters] = 0;
  return count > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                             : static_cast<int32_t>(count);
}

}  // namespace

int32_t fuzzyExactSignature(const uint8_t* text, size_t length, char** signature, size_t* signatureLength,
                            uint32_t blockSize, uint32_t minLetters, uint32_t maxLetters) {
  if (blockSize == 0) return kFuzzyNoSignature;
  const uint32_t size = clampLength(length);
  const uint32_t maxLimit = maxLetters > 0 ? maxLetters - 1 : 0;
  // The letters are written while counting; without a text or room for
  // them, counted first and written after.
  char* out = text ? static_cast<char*>(ascommon::hostAllocNoThrow(static_cast<size_t>(maxLetters) + 1)) : nullptr;
  uint32_t letters = 0;
  const int32_t count = out ? countAndGenerate(text, size, maxLimit, blockSize, out, letters)
                            : fuzzyCountTriggers(text, size, maxLimit, blockSize);
  // Enough trigger points: the count answers when it is exact, or when it
  // ran past a limit at least as high; only otherwise is it counted again.
  bool qualifies = true;
  if (minLetters != 0) {
    const uint32_t minLimit = minLetters - 1;
    if (count >= 0 && count < std::numeric_limits<int32_t>::max())
      qualifies = static_cast<uint32_t>(count) > minLimit;
    else if (count != -1 || minLimit > maxLimit)
      qualifies = fuzzyCountTriggers(text, size, minLimit, blockSize) == -1;
  }
  if (!qualifies) {
    ascommon::hostFree(out);
    AS_TRACE(AS_TRACE_DIAG, "Fuzzy sign too small\n");
    clearOutputs(signature, signatureLength);
    return kFuzzyNoSignature;
  }
  if (out) {
    // The block of fuzzyGenerate: maxLetters + 1 bytes, zero after the letters.
    std::memset(out + letters, 0, static_cast<size_t>(maxLetters) + 1 - letters);
    *signature = out;
    if (signatureLength) *signatureLength = letters;
  } else {
    const int32_t result = fuzzyGenerate(text, size, signature, signatureLength, blockSize, maxLetters);
    if (result != 0) {
      clearOutputs(signature, signatureLength);
      return result;
    }
  }
  return count == -1 ? kFuzzyTruncated : 0;
}

int32_t fuzzyVariableSignature(const uint8_t* text, size_t length, char** signature, size_t* signatureLength,
                               uint32_t minBlock, uint32_t maxBlock, uint32_t defaultBlock, uint32_t step,
                               uint32_t* blockSizeOut, int32_t minLetters, uint32_t maxLetters) {
  if (minBlock > defaultBlock || maxBlock < defaultBlock || minBlock == 0) return kFuzzyNoSignature;
  const uint32_t size = clampLength(length);
  uint32_t bs = defaultBlock;
  bool stop = false;
  do {
    const int32_t n = fuzzyCountTriggers(text, size, maxLetters, bs);
    if (n >= minLetters && n != -1) break;
    if (n == -1) {
      // Too many trigger points: a larger block size.
      if (static_cast<uint64_t>(bs) + step <= maxBlock) {
        bs += step;
        if (bs <= defaultBlock) stop = true;  // the search had gone down before
      } else {
        stop = true;
      }
    } else {
      // Too few: a smaller one, unless the search had gone up before.
      if (static_cast<uint32_t>(bs - step) < defaultBlock)
        bs -= step;
      else
        stop = true;
      if (bs < minBlock) {
        if (blockSizeOut) *blockSizeOut = 0;
        clearOutputs(signature, signatureLength);
        return kFuzzyNoSignature;
      }
    }
  } while (!stop);
  const int32_t result = fuzzyGenerate(text, size, signature, signatureLength, bs, maxLetters);
  if (result != 0) {
    clearOutputs(signature, signatureLength);
    return result;
  }
  if (blockSizeOut) *blockSizeOut = bs;
  return 0;
}

// The digest's letters, count of them, written by letterAt into a block of
// count + 1 bytes.
template <typename LetterAt>
int32_t md5Letters(const uint8_t* data, size_t length, char** out, size_t count, LetterAt letterAt) {
  unsigned char digest[16];
  md5Of(data, length, digest);
  auto* letters = static_cast<char*>(ascommon::hostAllocNoThrow(count + 1));
  if (!letters) return kFuzzyNoMemory;
  for (size_t i = 0; i < count; ++i) letters[i] = kAlphabet[letterAt(digest, i)];
  letters[count] = 0;
  *out = letters;
  return 0;
}

int32_t fuzzyMd5Letters32(const uint8_t* data, size_t length, char** out) {
  return md5Letters(data, length, out, 32, [](const unsigned char* digest, size_t i) {
    return i % 2 == 0 ? digest[i / 2] >> 4 : digest[i / 2] & 15;
  });
}

int32_t fuzzyMd5Letters16(const uint8_t* data, size_t length, char** out) {
  return md5Letters(data, length, out, 16, [](const unsigned char* digest, size_t i) { return digest[i] % 26; });
}
