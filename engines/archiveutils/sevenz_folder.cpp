/*
 * Decodes one folder of a 7z archive by walking its coder graph backwards, from the main out
 * stream towards the pack streams. decodeFolder checks that the pack streams lie inside the data,
 * then hands over to CFolderDecoder, whose decodeOut and input call each other until every branch
 * ends at a pack stream. Runs of single-stream coders are gathered into one liblzma filter chain,
 * while BCJ2 has its four inputs decoded into buffers first. Each buffered stream is counted by
 * reserve before it is allocated. The folder's CRC is tested last, over the finished output.
 */
#include "engines/archiveutils/sevenz_folder.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engines/archiveutils/archive.h"
#include "engines/archiveutils/bcj2.h"

namespace nsArchiveUtils {

namespace {

// 7z method ids.
enum : uint64_t {
  kMethodCopy = 0x00,
  kMethodDelta = 0x03,
  kMethodArm64 = 0x0A,
  kMethodLzma2 = 0x21,
  kMethodLzma = 0x030101,
  kMethodX86 = 0x03030103,
  kMethodBcj2 = 0x0303011B,
  kMethodPpc = 0x03030205,
  kMethodIa64 = 0x03030401,
  kMethodArm = 0x03030501,
  kMethodArmThumb = 0x03030701,
  kMethodSparc = 0x03030805,
};

// LZMA_VLI_UNKNOWN is also the answer for Copy and BCJ2, which have no liblzma filter, so a caller
// has to deal with those two before it reads the value as unsupported.
lzma_vli filterOf(uint64_t method) {
  switch (method) {
    // The extended LZMA1 filter takes the uncompressed size through its options, which runChain
    // fills in, so the stream needs no end marker.
    case kMethodLzma: return LZMA_FILTER_LZMA1EXT;
    case kMethodLzma2: return LZMA_FILTER_LZMA2;
    case kMethodDelta: return LZMA_FILTER_DELTA;
    case kMethodX86: return LZMA_FILTER_X86;
    case kMethodPpc: return LZMA_FILTER_POWERPC;
    case kMethodIa64: return LZMA_FILTER_IA64;
    case kMethodArm: return LZMA_FILTER_ARM;
    case kMethodArmThumb: return LZMA_FILTER_ARMTHUMB;
    case kMethodSparc: return LZMA_FILTER_SPARC;
    case kMethodArm64: return LZMA_FILTER_ARM64;
    default: return LZMA_VLI_UNKNOWN;
  }
}

bool isLzma(lzma_vli filter) { return filter == LZMA_FILTER_LZMA1EXT || filter == LZMA_FILTER_LZMA2; }

// One link of a chain of single-stream coders: the coder and the size of
// the stream it produces.
struct SLink {
  const SSzCoder* coder;
  uint64_t outSize;
};

// Serves a single decode: held_ is never reset. It keeps references to the database and folder and
// a bare pointer to the archive bytes, so all of them must outlive it.
class CFolderDecoder {
 public:
  CFolderDecoder(const SSzDatabase& db, const SSzFolder& folder, const uint8_t* data, uint64_t maxStreamSize,
                 CInflateBudget* budget)
      : db_(db), folder_(folder), data_(data), maxStreamSize_(maxStreamSize), budget_(budget) {
    // Streams are numbered across the whole folder, coder after coder, and these running sums give
    // each coder's first number. With a BCJ2 coder (4 in, 1 out) followed by an LZMA coder (1 in,
    // 1 out), firstIn_ becomes 0, 4 and firstOut_ becomes 0, 1.
    uint32_t in = 0, out = 0;
    for (const SSzCoder& coder : folder.coders) {
      firstIn_.push_back(in);
      firstOut_.push_back(out);
      in += coder.numInStreams;
      out += coder.numOutStreams;
    }
  }

  int32_t decode(HostVector<uint8_t>* out) { return decodeOut(folder_.mainOutStream, out, 0); }

 private:
  // The coder whose (single) output is out stream index.
  int32_t coderOf(uint32_t outIndex, uint32_t* coder) const {
    for (uint32_t c = 0; c < folder_.coders.size(); ++c)
      if (outIndex >= firstOut_[c] && outIndex < firstOut_[c] + folder_.coders[c].numOutStreams) {
        // The decoding code writes one output buffer per coder, so a coder with several out
        // streams is refused here rather than half decoded.
        if (folder_.coders[c].numOutStreams != 1) return ARCHIVE_ERR_UNSUPPORTED;
        *coder = c;
        return 0;
      }
    return ARCHIVE_ERR_DATA;
  }

  // The out stream bound to in stream index, or -1 when a pack stream feeds it.
  int64_t boundOut(uint32_t inIndex) const {
    for (const SSzBindPair& pair : folder_.bindPairs)
      if (pair.inIndex == inIndex) return pair.outIndex;
    return -1;
  }

  // Must succeed before a stream is allocated. held_ only grows, so it also counts streams whose
  // buffers are already released, and it stays at or below twice the cap, which keeps the
  // subtraction from wrapping. With a cap of 100, streams of 100 and 60 pass, then one of 50 fails
  // because only 40 is left. The budget comes last so that a stream the caps refuse is not taken
  // from it.
  int32_t reserve(uint64_t size) {
    if (size > maxStreamSize_) return ARCHIVE_ERR_TOO_LARGE;
    if (size > 2 * maxStreamSize_ - held_) return ARCHIVE_ERR_TOO_LARGE;
    if (budget_ && !budget_->take(size)) return ARCHIVE_ERR_TOO_LARGE;
    held_ += size;
    return 0;
  }

  // The bytes of in stream index: a pack stream, or the decoded output of
  // the coder bound to it (kept in keep).
  int32_t input(uint32_t inIndex, uint32_t depth, HostVector<uint8_t>* keep, SByteSpan* span) {
    // A bound stream is decoded into keep and the span points into it, so keep has to live as long
    // as the span is used. A pack stream is not copied: its span points straight into the archive.
    const int64_t bound = boundOut(inIndex);
    if (bound >= 0) {
      if (int32_t r = decodeOut(static_cast<uint32_t>(bound), keep, depth + 1)) return r;
      *span = {keep->data(), keep->size()};
      return 0;
    }
    for (size_t j = 0; j < folder_.packedStreams.size(); ++j)
      if (folder_.packedStreams[j] == inIndex) {
        // packedStreams holds in stream numbers, and their order matches the folder's run of pack
        // streams. The index needs no test here because decodeFolder has checked the whole run.
        const size_t pack = folder_.firstPackStream + j;
        *span = {data_ + db_.packOffsets[pack], static_cast<size_t>(db_.packSizes[pack])};
        return 0;
      }
    return ARCHIVE_ERR_DATA;
  }

  int32_t decodeOut(uint32_t outIndex, HostVector<uint8_t>* out, uint32_t depth) {
    // Along a path without a cycle no coder appears twice, so a depth beyond the number of coders
    // proves that the bind pairs form a loop.
    if (depth > folder_.coders.size()) return ARCHIVE_ERR_DATA;  // a cycle
    uint32_t c;
    if (int32_t r = coderOf(outIndex, &c)) return r;
    const uint64_t size = folder_.unpackSizes[outIndex];
    if (int32_t r = reserve(size)) return r;
    const SSzCoder& coder = folder_.coders[c];
    if (coder.method == kMethodBcj2) {
      if (coder.numInStreams != 4) return ARCHIVE_ERR_UNSUPPORTED;
      HostVector<uint8_t> kept[4];
      SByteSpan spans[4];
      // Each of the four inputs may be the end of its own chain of coders. All four buffers stay
      // alive in kept until bcj2Decode has run, since the spans point into them.
      for (uint32_t k = 0; k < 4; ++k)
        if (int32_t r = input(firstIn_[c] + k, depth, &kept[k], &spans[k])) return r;
      out->resize(size);
      return bcj2Decode(spans, out->data(), out->size()) == 0 ? 0 : ARCHIVE_ERR_DATA;
    }
    if (coder.numInStreams != 1) return ARCHIVE_ERR_UNSUPPORTED;

    // Down a chain of single-stream coders, as far as liblzma can take it.
    SLink links[LZMA_FILTERS_MAX];
    size_t count = 0;
    uint32_t current = c;
    uint64_t currentSize = size;
    // Collects links from the output side down. A Copy coder adds no link because it changes
    // nothing: ARM64 over Copy over LZMA2 gives the two links ARM64 and LZMA2. The walk ends at an
    // LZMA coder, at a pack stream or before a coder with several inputs, and current is then the
    // coder whose input feeds the chain.
    for (;;) {
      const SSzCoder& link = folder_.coders[current];
      const lzma_vli filter = filterOf(link.method);
      if (link.method != kMethodCopy) {
        if (filter == LZMA_VLI_UNKNOWN) return ARCHIVE_ERR_UNSUPPORTED;  // encryption among them
        // The last slot is kept for an LZMA coder, either one from the folder or the LZMA2 filter
        // that runChain adds itself.
        if (count == LZMA_FILTERS_MAX - 1 && !isLzma(filter)) return ARCHIVE_ERR_UNSUPPORTED;
        links[count++] = {&link, currentSize};
        if (isLzma(filter)) break;
      }
      const int64_t below = boundOut(firstIn_[current]);
      if (below < 0) break;
      uint32_t next;
      if (int32_t r = coderOf(static_cast<uint32_t>(below), &next)) return r;
      const SSzCoder& nextCoder = folder_.coders[next];
      // Such a coder cannot be part of a filter chain. The input call after the loop decodes it
      // separately, through decodeOut.
      if (nextCoder.numInStreams != 1 || nextCoder.method == kMethodBcj2) break;
      if (++depth > folder_.coders.size()) return ARCHIVE_ERR_DATA;
      current = next;
      currentSize = folder_.unpackSizes[below];
      if (link.method != kMethodCopy && currentSize > maxStreamSize_) return ARCHIVE_ERR_TOO_LARGE;
    }
    HostVector<uint8_t> kept;
    SByteSpan in;
    if (int32_t r = input(firstIn_[current], depth, &kept, &in)) return r;
    out->resize(size);
    if (count == 0) {
      // Copy coders only.
      if (in.size < size) return ARCHIVE_ERR_DATA;
      if (size > 0) std::memcpy(out->data(), in.data, static_cast<size_t>(size));
      return 0;
    }
    return runChain(links, count, in, out);
  }

  // Branch filters over stored bytes: liblzma's filters need an LZMA coder
  // last, so the bytes are framed as uncompressed LZMA2 chunks.
  static int32_t frameAsLzma2(const SByteSpan& in, HostVector<uint8_t>* framed) {
    constexpr size_t kChunk = 65536;
    // Room for a three-byte header per chunk and the end byte. For 70000 bytes there are two
    // chunks, so 70000 + 6 + 1 bytes are reserved.
    framed->reserve(in.size + 3 * (in.size / kChunk + 1) + 1);
    for (size_t pos = 0; pos < in.size; pos += kChunk) {
      const size_t n = std::min(kChunk, in.size - pos);
      // Control byte 1 marks an uncompressed chunk that also resets the dictionary, which LZMA2
      // demands of the first chunk; 2 is the same without the reset. The length follows as n - 1,
      // high byte first: a chunk of 4464 bytes is written as 02 11 6F.
      framed->push_back(pos == 0 ? 0x01 : 0x02);
      framed->push_back(static_cast<uint8_t>((n - 1) >> 8));
      framed->push_back(static_cast<uint8_t>((n - 1) & 0xFF));
      framed->insert(framed->end(), in.data + pos, in.data + pos + n);
    }
    framed->push_back(0x00);
    return 0;
  }

  // The links are in the order liblzma expects, with the filter nearest the decoded data first and
  // the LZMA coder last. out must already have its final size, because the decoded length is
  // compared with it.
  int32_t runChain(const SLink* links, size_t count, SByteSpan in, HostVector<uint8_t>* out) {
    lzma_filter chain[LZMA_FILTERS_MAX + 1];
    lzma_options_lzma framing{};
    HostVector<uint8_t> framed;
    size_t n = 0;
    int32_t result = 0;
    for (size_t i = 0; i < count && result == 0; ++i, ++n) {
      const SSzCoder& coder = *links[i].coder;
      chain[n].id = filterOf(coder.method);
      chain[n].options = nullptr;
      const lzma_ret ret = lzma_properties_decode(&chain[n], nullptr, coder.properties.data(),
                                                  coder.properties.size());
      if (ret != LZMA_OK) {
        result = ret == LZMA_MEM_ERROR ? ARCHIVE_ERR_MEMORY : ARCHIVE_ERR_UNSUPPORTED;
        break;
      }
      if (isLzma(chain[n].id)) {
        auto* options = static_cast<lzma_options_lzma*>(chain[n].options);
        // The dictionary never needs to be larger than what the coder produces.
        const uint64_t produced = std::max<uint64_t>(links[i].outSize, LZMA_DICT_SIZE_MIN);
        // The cast loses nothing: it is reached only when produced is below the 32-bit dict_size.
        // A 64 MiB dictionary for a 1 MiB stream becomes 1 MiB.
        if (options->dict_size > produced) options->dict_size = static_cast<uint32_t>(produced);
        if (chain[n].id == LZMA_FILTER_LZMA1EXT) {
          options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
          options->ext_size_low = static_cast<uint32_t>(links[i].outSize);
          options->ext_size_high = static_cast<uint32_t>(links[i].outSize >> 32);
        }
      }
    }
    if (result == 0 && !isLzma(chain[n - 1].id)) {
      try {
        frameAsLzma2(in, &framed);
      } catch (const std::bad_alloc&) {
        result = ARCHIVE_ERR_MEMORY;
      }
      framing.dict_size = LZMA_DICT_SIZE_MIN;
      chain[n].id = LZMA_FILTER_LZMA2;
      chain[n].options = &framing;
      ++n;
      in = {framed.data(), framed.size()};
    }
    if (result == 0) {
      chain[n].id = LZMA_VLI_UNKNOWN;
      chain[n].options = nullptr;
      uint8_t none = 0;
      size_t inPos = 0, outPos = 0;
      // The dummy byte keeps both pointers non-null when the input or the output is empty.
      const lzma_ret ret = lzma_raw_buffer_decode(chain, nullptr, in.data ? in.data : &none, &inPos, in.size,
                                                  out->empty() ? &none : out->data(), &outPos, out->size());
      if (ret == LZMA_MEM_ERROR)
        result = ARCHIVE_ERR_MEMORY;
      else if (ret == LZMA_OPTIONS_ERROR)
        result = ARCHIVE_ERR_UNSUPPORTED;
      else if (ret != LZMA_OK || outPos != out->size())
        result = ARCHIVE_ERR_DATA;
    }
    // lzma_properties_decode allocated these options with malloc, as it was given no allocator, so
    // they are freed here on success and failure alike. framing lives on the stack and must be
    // left out.
    for (size_t i = 0; i < n; ++i)
      if (chain[i].options != &framing) std::free(chain[i].options);
    return result;
  }

  const SSzDatabase& db_;
  const SSzFolder& folder_;
  const uint8_t* data_;
  uint64_t maxStreamSize_;
  CInflateBudget* budget_;
  uint64_t held_ = 0;
  HostVector<uint32_t> firstIn_;
  HostVector<uint32_t> firstOut_;
};

}  // namespace

int32_t decodeFolder(const SSzDatabase& db, uint32_t index, const uint8_t* data, uint64_t dataSize,
                     uint64_t maxStreamSize, HostVector<uint8_t>* out, CInflateBudget* budget) {
  if (index >= db.folders.size()) return ARCHIVE_ERR_DATA;
  const SSzFolder& folder = db.folders[index];
  for (size_t j = 0; j < folder.packedStreams.size(); ++j)
    if (folder.firstPackStream + j >= db.packSizes.size() ||
        db.packOffsets[folder.firstPackStream + j] + db.packSizes[folder.firstPackStream + j] > dataSize)
      return ARCHIVE_ERR_DATA;
  try {
    // The failures above leave out as the caller passed it; from here on each failure leaves it
    // empty.
    out->clear();
    CFolderDecoder decoder(db, folder, data, maxStreamSize, budget);
    if (int32_t r = decoder.decode(out)) {
      out->clear();
      return r;
    }
  } catch (const std::bad_alloc&) {
    out->clear();
    return ARCHIVE_ERR_MEMORY;
  }
  if (folder.crcDefined && crc32(out->data(), out->size()) != folder.crc) {
    out->clear();
    return ARCHIVE_ERR_CRC;
  }
  return 0;
}

}  // namespace nsArchiveUtils
