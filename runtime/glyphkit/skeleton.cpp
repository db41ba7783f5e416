// Visual normalisation: confusable skeletons (Unicode Technical Standard #39)
// from the spoof checker.
//
// v1 runs the checker over the text, in runs cut at normalisation
// boundaries so that working storage stays bounded. v2 maps character by
// character through a table filled lazily per code point; an entry is set
// once by whichever thread needs it first and then only read.
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <type_traits>

#include "glyphkit/glyphkit_api.h"
#include "glyphkit_internal.h"
#include "text_codec.h"

namespace glyphkit {

namespace {

// Longest run (UTF-16 units) handed to the checker in one call; longer text
// is cut at the next normalisation boundary.
constexpr int32_t kRunUnits = 4096;

class SpoofService {
 public:
  SpoofService() {
    UErrorCode status = U_ZERO_ERROR;
    checker_ = uspoof_open(&status);
    if (U_FAILURE(status)) checker_ = nullptr;
    status = U_ZERO_ERROR;
    nfd_ = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) nfd_ = nullptr;
  }
  ~SpoofService() {
    if (checker_) uspoof_close(checker_);
  }
  SpoofService(const SpoofService&) = delete;
  SpoofService& operator=(const SpoofService&) = delete;

  bool usable() const { return checker_ && nfd_; }
  const USpoofChecker* checker() const { return checker_; }
  const icu::Normalizer2* nfd() const { return nfd_; }

 private:
  USpoofChecker* checker_ = nullptr;
  const icu::Normalizer2* nfd_ = nullptr;
};

const SpoofService& spoof() {
  static const SpoofService service;
  return service;
}

int32_t icuResult(UErrorCode status) {
  return status == U_MEMORY_ALLOCATION_ERROR ? GLYPHKIT_ERR_MEMORY : GLYPHKIT_ERR_INTERNAL;
}

// ---- v2 table ------------------------------------------------------------------

// The prototype of a character under the v2 rule: at most 8 code points (8
// bytes of UTF-8 at most, twice a character's longest encoding).
constexpr int kMaxPrototype = 8;

struct Prototype {
  int count = 0;  // 0: the character is kept as written
  UChar32 cp[kMaxPrototype] = {};
};

// Per code point of a block of 256: null until first asked, then its
// prototype (or the shared kept one), set once and then only read.
struct Block {
  std::atomic<const Prototype*> entry[256];
  Block() {
    for (auto& e : entry) e.store(nullptr, std::memory_order_relaxed);
  }
};

// Code points are asked of the checker one by one as text meets them: a
// text touches few of a block's characters, and each asking is costly.
class PrototypeTable {
 public:
  static constexpr uint32_t kBlocks = 0x110000 / 256;

  PrototypeTable() {
    for (auto& b : blocks_) b.store(nullptr, std::memory_order_relaxed);
  }
  ~PrototypeTable() {
    for (auto& b : blocks_) {
      const Block* block = b.load(std::memory_order_relaxed);
      if (!block) continue;
      for (const auto& e : block->entry) {
        const Prototype* p = e.load(std::memory_order_relaxed);
        if (p != &kept_) delete p;
      }
      delete block;
    }
  }
  PrototypeTable(const PrototypeTable&) = delete;
  PrototypeTable& operator=(const PrototypeTable&) = delete;

  // The prototype of cp, or null when cp stays; count receives its length.
  // Null as well when memory fails (the character then stays).
  const UChar32* lookup(UChar32 cp, int* count) {
    Block* block = blocks_[cp >> 8].load(std::memory_order_acquire);
    if (!block && !(block = addBlock(static_cast<uint32_t>(cp) >> 8))) return nullptr;
    std::atomic<const Prototype*>& slot = block->entry[cp & 0xFF];
    const Prototype* p = slot.load(std::memory_order_acquire);
    if (!p && !(p = addPrototype(slot, cp))) return nullptr;
    if (p->count == 0) return nullptr;
    *count = p->count;
    return p->cp;
  }

 private:
  Block* addBlock(uint32_t index) {
    std::unique_ptr<Block> block(new (std::nothrow) Block);
    if (!block) return nullptr;
    Block* expected = nullptr;
    if (blocks_[index].compare_exchange_strong(expected, block.get(), std::memory_order_acq_rel,
                                               std::memory_order_acquire))
      return block.release();
    return expected;  // another thread added it first
  }

  const Prototype* addPrototype(std::atomic<const Prototype*>& slot, UChar32 cp) {
    std::unique_ptr<Prototype> found(new (std::nothrow) Prototype);
    if (!found) return nullptr;
    const SpoofService& service = spoof();
    if (!U_IS_SURROGATE(cp) && service.usable()) found->count = prototypeOf(service, cp, found->cp);
    if (found->count <= 0) found.reset();
    const Prototype* made = found ? found.get() : &kept_;
    const Prototype* expected = nullptr;
    if (slot.compare_exchange_strong(expected, made, std::memory_order_acq_rel, std::memory_order_acquire)) {
      found.release();
      return made;
    }
    return expected;  // another thread asked first
  }

  // Length of the prototype written to proto, or 0 when the character stays
  // (its skeleton is itself, or longer in UTF-8 than twice the character).
  static int prototypeOf(const SpoofService& service, UChar32 cp, UChar32* proto) {
    UChar in[2];
    int32_t inLen = 0;
    U16_APPEND_UNSAFE(in, inLen, cp);
    UChar skeleton[32];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t len = uspoof_getSkeleton(service.checker(), 0, in, inLen, skeleton, 32, &status);
    if (U_FAILURE(status) || len <= 0) return 0;
    if (len == inLen && skeleton[0] == in[0] && (inLen == 1 || skeleton[1] == in[1])) return 0;
    const size_t limit = 2 * static_cast<size_t>(U8_LENGTH(cp));
    size_t utf8 = 0;
    int n = 0;
    for (int32_t i = 0; i < len;) {
      UChar32 c;
      U16_NEXT(skeleton, i, len, c);
      utf8 += static_cast<size_t>(U8_LENGTH(c));
      if (utf8 > limit || n == kMaxPrototype) return 0;
      proto[n++] = c;
    }
    return n;
  }

  std::atomic<Block*> blocks_[kBlocks];
  const Prototype kept_{};
};

PrototypeTable& prototypes() {
  static PrototypeTable table;
  return table;
}

// The ASCII characters the table keeps as written, asked of it once: most
// text is mostly ASCII, and runs of these are copied whole.
struct AsciiKept {
  bool keep[0x80] = {};
  AsciiKept() {
    PrototypeTable& table = prototypes();
    for (UChar32 c = 0; c < 0x80; ++c) {
      int count = 0;
      keep[c] = table.lookup(c, &count) == nullptr;
    }
  }
};

const AsciiKept& asciiKept() {
  static const AsciiKept kept;
  return kept;
}

template <class Reader, class Writer>
int32_t skeletonV2(Reader& reader, Writer& writer, size_t* outLen) {
  PrototypeTable& table = prototypes();
  Piece piece;
  int32_t result = GLYPHKIT_OK;
  while (result == GLYPHKIT_OK) {
    if constexpr (std::is_same_v<Reader, Utf8Reader>) {
      // As many kept ASCII bytes as fit, one byte each; a kept byte past
      // the capacity is then refused by the character path below.
      const void* run = nullptr;
      const size_t taken = reader.takeAscii(asciiKept().keep, writer.room(), &run);
      writer.putBytes(run, taken);
    }
    if (!reader.next(piece)) break;
    if (piece.cp < 0) {
      if (!writer.putRaw(piece)) result = GLYPHKIT_ERR_BUFFER;
      continue;
    }
    int count = 0;
    const UChar32* proto = table.lookup(piece.cp, &count);
    if (!proto) {
      if (!writer.put(piece.cp)) result = GLYPHKIT_ERR_BUFFER;
      continue;
    }
    for (int k = 0; k < count; ++k) {
      if (!writer.put(proto[k])) {
        result = GLYPHKIT_ERR_BUFFER;
        break;
      }
    }
  }
  writer.terminate();
  *outLen = writer.bytes();
  return result;
}

// ---- v1 ------------------------------------------------------------------------

// The skeletons of the ASCII characters, asked of the checker once. ASCII
// text is its own NFD, and so is text of ASCII prototypes: the skeleton of
// ASCII text whose characters all have ASCII skeletons (all but '%') is
// those skeletons side by side, with no need to ask the checker.
class AsciiSkeletons {
 public:
  explicit AsciiSkeletons(const SpoofService& service) {
    if (!service.usable()) return;
    for (UChar c = 0; c < 0x80; ++c) {
      UChar skeleton[kLongest];
      UErrorCode status = U_ZERO_ERROR;
      const int32_t len = uspoof_getSkeleton(service.checker(), 0, &c, 1, skeleton, kLongest, &status);
      if (U_FAILURE(status) || len <= 0 || std::any_of(skeleton, skeleton + len, [](UChar u) { return u >= 0x80; }))
        continue;
      std::copy(skeleton, skeleton + len, of_[c]);
      length_[c] = static_cast<uint8_t>(len);
    }
  }

  // Whether the n units (UTF-8 or UTF-16) are ASCII text whose skeleton
  // this table gives.
  template <class Unit>
  bool covers(const Unit* units, size_t n) const {
    for (size_t i = 0; i < n; ++i)
      if (units[i] >= 0x80 || length_[units[i]] == 0) return false;
    return true;
  }

  // Writes the skeleton of units covers() accepts.
  template <class Unit, class Writer>
  int32_t write(const Unit* units, size_t n, Writer& writer) const {
    for (size_t i = 0; i < n; ++i)
      for (uint8_t k = 0; k < length_[units[i]]; ++k)
        if (!writer.put(of_[units[i]][k])) return GLYPHKIT_ERR_BUFFER;
    return GLYPHKIT_OK;
  }

 private:
  // Longer skeletons (none so far) are left to the checker.
  static constexpr int32_t kLongest = 8;
  UChar of_[0x80][kLongest] = {};
  uint8_t length_[0x80] = {};  // 0: left to the checker
};

const AsciiSkeletons& asciiSkeletons(const SpoofService& service) {
  static const AsciiSkeletons table(service);
  return table;
}

template <class Writer>
int32_t flushRun(const SpoofService& service, icu::UnicodeString& run, icu::UnicodeString& skeleton,
                 Writer& writer) {
  if (run.isEmpty()) return GLYPHKIT_OK;
  if (run.isBogus()) return GLYPHKIT_ERR_MEMORY;
  const AsciiSkeletons& ascii = asciiSkeletons(service);
  const size_t units = static_cast<size_t>(run.length());
  if (ascii.covers(run.getBuffer(), units)) {
    const int32_t result = ascii.write(run.getBuffer(), units, writer);
    if (result == GLYPHKIT_OK) run.remove();
    return result;
  }
  UErrorCode status = U_ZERO_ERROR;
  uspoof_getSkeletonUnicodeString(service.checker(), 0, run, skeleton, &status);
  if (U_FAILURE(status)) return icuResult(status);
  if (skeleton.isBogus()) return GLYPHKIT_ERR_MEMORY;
  run.remove();
  for (int32_t i = 0; i < skeleton.length();) {
    const UChar32 c = skeleton.char32At(i);
    if (!writer.put(c)) return GLYPHKIT_ERR_BUFFER;
    i += U16_LENGTH(c);
  }
  return GLYPHKIT_OK;
}

template <class Reader, class Writer>
int32_t skeletonV1(Reader& reader, Writer& writer, size_t* outLen) {
  const SpoofService& service = spoof();
  if (!service.usable()) return GLYPHKIT_ERR_INTERNAL;
  icu::UnicodeString run;
  icu::UnicodeString skeleton;
  Piece piece;
  int32_t result = GLYPHKIT_OK;
  while (result == GLYPHKIT_OK && reader.next(piece)) {
    if (piece.cp < 0) {
      result = flushRun(service, run, skeleton, writer);
      if (result == GLYPHKIT_OK && !writer.putRaw(piece)) result = GLYPHKIT_ERR_BUFFER;
      continue;
    }
    if (run.length() >= kRunUnits && service.nfd()->hasBoundaryBefore(piece.cp))
      result = flushRun(service, run, skeleton, writer);
    run.append(static_cast<UChar32>(piece.cp));
  }
  if (result == GLYPHKIT_OK) result = flushRun(service, run, skeleton, writer);
  writer.terminate();
  *outLen = writer.bytes();
  return result;
}

}  // namespace

int32_t skeletonUtf8(const char* in, size_t inLen, char* out, size_t outCap, size_t* outLen,
                     int version) {
  Utf8Reader reader(in, inLen);
  Utf8Writer writer(out, outCap);
  if (version == 2) return skeletonV2(reader, writer, outLen);
  // Every input character yields at least one output character, so at least
  // one byte per four input bytes.
  if (inLen / 4 > outCap) {
    *outLen = 0;
    return GLYPHKIT_ERR_BUFFER;
  }
  // ASCII text the table covers (most addresses) needs no UTF-16 copy.
  const SpoofService& service = spoof();
  const AsciiSkeletons& ascii = asciiSkeletons(service);
  const auto* bytes = reinterpret_cast<const uint8_t*>(in);
  if (service.usable() && ascii.covers(bytes, inLen)) {
    const int32_t result = ascii.write(bytes, inLen, writer);
    writer.terminate();
    *outLen = writer.bytes();
    return result;
  }
  return skeletonV1(reader, writer, outLen);
}

int32_t skeletonUtf32(const uint32_t* in, size_t inLen, uint32_t* out, size_t outCap, size_t* outLen,
                      int version) {
  Utf32Reader reader(in, inLen);
  Utf32Writer writer(out, outCap);
  if (version == 2) return skeletonV2(reader, writer, outLen);
  if (inLen > outCap) {
    *outLen = 0;
    return GLYPHKIT_ERR_BUFFER;
  }
  return skeletonV1(reader, writer, outLen);
}

}  // namespace glyphkit
