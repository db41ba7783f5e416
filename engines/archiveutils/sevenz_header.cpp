// The 7z header parser (the published 7z format: numbers of 1 to 9 bytes,
// property ids, bit vectors, stream and file descriptions).
#include <algorithm>
#include <new>

#include "engines/archiveutils/archive.h"
#include "engines/archiveutils/byte_order.h"
#include "engines/archiveutils/sevenz_database.h"

namespace nsArchiveUtils {

namespace {

// A cursor over header bytes it does not own. pos_ never passes size_, so left() cannot wrap; each
// read tests the remaining length before it moves.
class CHeaderReader {
 public:
  CHeaderReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t left() const { return size_ - pos_; }
  const uint8_t* here() const { return data_ + pos_; }

  int32_t byte(uint8_t* out) {
    if (pos_ >= size_) return ARCHIVE_ERR_DATA;
    *out = data_[pos_++];
    return 0;
  }
  // The leading one bits of the first byte tell how many bytes follow, lowest byte first, and the
  // bits below the first zero are the top of the value. For 81 02 one byte follows: value is 2,
  // the rest of the first byte is 1, and the result is 2 + (1 << 8) = 258. A first byte of FF
  // means eight full bytes follow.
  int32_t number(uint64_t* out) {
    uint8_t first;
    if (int32_t r = byte(&first)) return r;
    uint64_t value = 0;
    uint8_t mask = 0x80;
    for (int i = 0; i < 8; ++i) {
      if ((first & mask) == 0) {
        const uint64_t high = first & (mask - 1u);
        *out = value | (high << (8 * i));
        return 0;
      }
      uint8_t b;
      if (int32_t r = byte(&b)) return r;
      value |= static_cast<uint64_t>(b) << (8 * i);
      mask >>= 1;
    }
    *out = value;
    return 0;
  }
  // A number that counts things each described by at least one header byte.
  int32_t count(uint64_t* out) {
    // The limit keeps a short header from asking for a huge vector, since callers size their
    // arrays by this number.
    if (int32_t r = number(out)) return r;
    return *out > left() ? ARCHIVE_ERR_DATA : 0;
  }
  int32_t uint32(uint32_t* out) {
    if (left() < 4) return ARCHIVE_ERR_DATA;
    *out = le32(here());
    pos_ += 4;
    return 0;
  }
  int32_t skip(uint64_t n) {
    if (n > left()) return ARCHIVE_ERR_DATA;
    pos_ += static_cast<size_t>(n);
    return 0;
  }
  // A property's size and the skip over its data.
  int32_t skipData() {
    uint64_t n;
    if (int32_t r = number(&n)) return r;
    return skip(n);
  }
  // Unpacks a bit vector to one byte per item, highest bit first, and moves on by whole bytes. Ten
  // items take two bytes: A0 40 sets items 0, 2 and 9.
  int32_t bits(uint64_t n, HostVector<uint8_t>* out) {
    const uint64_t bytes = (n + 7) / 8;
    if (bytes > left()) return ARCHIVE_ERR_DATA;
    out->assign(n, 0);
    for (uint64_t i = 0; i < n; ++i) (*out)[i] = (data_[pos_ + i / 8] >> (7 - i % 8)) & 1;
    pos_ += static_cast<size_t>(bytes);
    return 0;
  }
  // "All defined" byte, else a bit vector.
  int32_t definedBits(uint64_t n, HostVector<uint8_t>* out) {
    uint8_t all;
    if (int32_t r = byte(&all)) return r;
    if (all == 0) return bits(n, out);
    out->assign(n, 1);
    return 0;
  }
  // CRCs are stored only for the items marked as defined, one after another, so the flags must be
  // read first. Undefined items keep a CRC of 0, and defined is what tells that from a real 0.
  int32_t digests(uint64_t n, HostVector<uint8_t>* defined, HostVector<uint32_t>* crcs) {
    if (int32_t r = definedBits(n, defined)) return r;
    crcs->assign(n, 0);
    for (uint64_t i = 0; i < n; ++i)
      if ((*defined)[i])
        if (int32_t r = uint32(&(*crcs)[i])) return r;
    return 0;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Returns from the calling function on any non-zero code, so it fits only functions that return
// int32_t. The do/while makes it one statement, which lets it stand before an else, as in
// readStreamsInfo.
#define TRY(expr)                    \
  do {                               \
    if (int32_t r_ = (expr)) return r_; \
  } while (0)

int32_t expect(CHeaderReader& in, uint64_t id) {
  uint64_t got;
  TRY(in.number(&got));
  return got == id ? 0 : ARCHIVE_ERR_DATA;
}

// packPos is handed back unchecked; placePackStreams tests it against the archive size once the
// folders are known.
int32_t readPackInfo(CHeaderReader& in, SSzDatabase* db, uint64_t* packPos) {
  uint64_t n;
  TRY(in.number(packPos));
  TRY(in.count(&n));
  if (n > SSzDatabase::kMaxFiles) return ARCHIVE_ERR_TOO_LARGE;
  db->packSizes.assign(n, 0);
  // With no pack streams there is nothing to size, so the size list may be missing; otherwise its
  // absence is an error.
  bool sized = n == 0;
  for (;;) {
    uint64_t id;
    TRY(in.number(&id));
    if (id == k7zIdEnd) break;
    if (id == k7zIdSize) {
      for (uint64_t& s : db->packSizes) TRY(in.number(&s));
      sized = true;
    } else if (id == k7zIdCRC) {
      // The digests are read only to move past them. They carry no size in front, so skipData
      // would misread them.
      HostVector<uint8_t> defined;
      HostVector<uint32_t> crcs;
      TRY(in.digests(n, &defined, &crcs));
    } else {
      TRY(in.skipData());
    }
  }
  return sized ? 0 : ARCHIVE_ERR_DATA;
}

// Reads the coders, then the bind pairs, then the pack stream list; the counts of the later parts
// are worked out from the earlier ones. For a BCJ2 coder (4 in, 1 out) with three LZMA coders
// there are 7 in and 4 out streams, hence 3 bind pairs and 4 pack streams.
int32_t readFolder(CHeaderReader& in, SSzFolder* folder) {
  uint64_t numCoders;
  TRY(in.number(&numCoders));
  if (numCoders == 0) return ARCHIVE_ERR_DATA;
  if (numCoders > SSzDatabase::kMaxCoders) return ARCHIVE_ERR_UNSUPPORTED;
  uint64_t totalIn = 0, totalOut = 0;
  folder->coders.resize(numCoders);
  for (SSzCoder& coder : folder->coders) {
    uint8_t flags;
    TRY(in.byte(&flags));
    if (flags & 0xC0) return ARCHIVE_ERR_UNSUPPORTED;  // alternative methods, reserved bits
    // The low four bits give the length of the method id, 0x10 says that stream counts follow, and
    // 0x20 says that properties follow. Without 0x10 the coder keeps the stream counts it was
    // created with.
    const uint32_t idSize = flags & 0x0F;
    if (idSize > 8) return ARCHIVE_ERR_UNSUPPORTED;
    coder.method = 0;
    for (uint32_t i = 0; i < idSize; ++i) {
      uint8_t b;
      TRY(in.byte(&b));
      // The id is stored highest byte first: 03 01 01 becomes 0x030101.
      coder.method = (coder.method << 8) | b;
    }
    if (flags & 0x10) {
      uint64_t nIn, nOut;
      TRY(in.number(&nIn));
      TRY(in.number(&nOut));
      if (nIn > SSzDatabase::kMaxStreams || nOut > SSzDatabase::kMaxStreams) return ARCHIVE_ERR_UNSUPPORTED;
      coder.numInStreams = static_cast<uint32_t>(nIn);
      coder.numOutStreams = static_cast<uint32_t>(nOut);
    }
    if (flags & 0x20) {
      uint64_t n;
      TRY(in.count(&n));
      // count has made sure that n bytes are left, so the copied range ends inside the header.
      coder.properties.assign(in.here(), in.here() + n);
      TRY(in.skip(n));
    }
    totalIn += coder.numInStreams;
    totalOut += coder.numOutStreams;
  }
  // Has to come before the bind pairs are sized: totalOut - 1 would wrap for 0.
  if (totalOut == 0 || totalIn > SSzDatabase::kMaxStreams || totalOut > SSzDatabase::kMaxStreams)
    return totalOut == 0 ? ARCHIVE_ERR_DATA : ARCHIVE_ERR_UNSUPPORTED;
  folder->bindPairs.resize(totalOut - 1);
  // One bit for each stream, so kMaxStreams must not exceed 32 or the shifts below would be
  // undefined. The range tests in the conditions come first for the same reason.
  uint32_t boundIn = 0, boundOut = 0;  // bit sets
  for (SSzBindPair& pair : folder->bindPairs) {
    uint64_t i, o;
    TRY(in.number(&i));
    TRY(in.number(&o));
    // No stream may be bound twice. This also gives the search for the main out stream its result:
    // totalOut - 1 different streams are bound, so exactly one is left.
    if (i >= totalIn || o >= totalOut || (boundIn >> i & 1) || (boundOut >> o & 1)) return ARCHIVE_ERR_DATA;
    boundIn |= 1u << i;
    boundOut |= 1u << o;
    pair = {static_cast<uint32_t>(i), static_cast<uint32_t>(o)};
  }
  // At least one in stream must stay unbound, since a folder with none would have no source of
  // data. The test also keeps the next subtraction from wrapping.
  if (totalIn < folder->bindPairs.size() + 1) return ARCHIVE_ERR_DATA;
  const uint64_t numPacked = totalIn - folder->bindPairs.size();
  folder->packedStreams.resize(numPacked);
  // A single pack stream is not listed in the header; it can only feed the one in stream that no
  // pair binds. With more than one, their order has to be read.
  if (numPacked == 1) {
    uint32_t i = 0;
    while (i < totalIn && (boundIn >> i & 1)) ++i;
    folder->packedStreams[0] = i;
  } else {
    for (uint32_t& s : folder->packedStreams) {
      uint64_t i;
      TRY(in.number(&i));
      if (i >= totalIn || (boundIn >> i & 1)) return ARCHIVE_ERR_DATA;
      boundIn |= 1u << i;
      s = static_cast<uint32_t>(i);
    }
  }
  uint32_t main = 0;
  while (main < totalOut && (boundOut >> main & 1)) ++main;
  folder->mainOutStream = main;
  // Only the length is set here. readUnpackInfo fills in the values, because the sizes of all
  // folders come after the last folder description.
  folder->unpackSizes.assign(totalOut, 0);
  return 0;
}

int32_t readUnpackInfo(CHeaderReader& in, SSzDatabase* db) {
  TRY(expect(in, k7zIdFolder));
  uint64_t n;
  TRY(in.count(&n));
  uint8_t external;
  TRY(in.byte(&external));
  if (external != 0) return ARCHIVE_ERR_UNSUPPORTED;
  if (n > SSzDatabase::kMaxFiles) return ARCHIVE_ERR_TOO_LARGE;
  db->folders.resize(n);
  for (SSzFolder& folder : db->folders) TRY(readFolder(in, &folder));
  TRY(expect(in, k7zIdCodersUnpackSize));
  // One size for each out stream of each coder, in folder order, not just the final size of the
  // folder.
  for (SSzFolder& folder : db->folders)
    for (uint64_t& s : folder.unpackSizes) TRY(in.number(&s));
  for (;;) {
    uint64_t id;
    TRY(in.number(&id));
    if (id == k7zIdEnd) return 0;
    if (id == k7zIdCRC) {
      HostVector<uint8_t> defined;
      HostVector<uint32_t> crcs;
      TRY(in.digests(n, &defined, &crcs));
      for (uint64_t i = 0; i < n; ++i) {
        db->folders[i].crcDefined = defined[i] != 0;
        db->folders[i].crc = crcs[i];
      }
    } else {
      TRY(in.skipData());
    }
  }
}

// Three parallel arrays with one entry for each file stream, in folder order. readFilesInfo walks
// them with a single index, so they must have equal lengths.
struct SSubStreams {
  HostVector<uint64_t> sizes;
  HostVector<uint8_t> crcDefined;
  HostVector<uint32_t> crcs;
};

// Without a substreams section each folder counts as a single stream, with the folder's own size
// and CRC.
void defaultSubStreams(const SSzDatabase& db, SSubStreams* sub) {
  for (const SSzFolder& folder : db.folders) {
    sub->sizes.push_back(folder.unpackSize());
    sub->crcDefined.push_back(folder.crcDefined ? 1 : 0);
    sub->crcs.push_back(folder.crc);
  }
}

int32_t readSubStreamsInfo(CHeaderReader& in, SSzDatabase* db, SSubStreams* sub) {
  uint64_t id;
  TRY(in.number(&id));
  uint64_t total = db->folders.size();
  for (; id != k7zIdCRC && id != k7zIdSize && id != k7zIdEnd;) {
    if (id != k7zIdNumUnpackStream) {
      TRY(in.skipData());
      TRY(in.number(&id));
      continue;
    }
    total = 0;
    for (SSzFolder& folder : db->folders) {
      uint64_t n;
      TRY(in.number(&n));
      total += n;
      // Both the single count and the sum are tested in each round, so total cannot wrap and the
      // cast below keeps the value.
      if (n > SSzDatabase::kMaxFiles || total > SSzDatabase::kMaxFiles) return ARCHIVE_ERR_TOO_LARGE;
      folder.numUnpackStreams = static_cast<uint32_t>(n);
    }
    TRY(in.number(&id));
  }
  const bool sized = id == k7zIdSize;
  for (const SSzFolder& folder : db->folders) {
    if (folder.numUnpackStreams == 0) continue;
    // Several streams in a folder cannot be told apart without their sizes, whereas a single one
    // takes the whole folder.
    if (!sized && folder.numUnpackStreams > 1) return ARCHIVE_ERR_DATA;
    uint64_t sum = 0;
    // The last size of a folder is not stored; it is what the others leave. A folder of 100 bytes
    // with three streams lists 30 and 50, and the third gets 20. The test sum < s catches a sum
    // that wrapped, and the limit keeps the remainder from going below zero.
    for (uint32_t j = 1; j < folder.numUnpackStreams; ++j) {
      uint64_t s;
      TRY(in.number(&s));
      sum += s;
      if (sum < s || sum > folder.unpackSize()) return ARCHIVE_ERR_DATA;
      sub->sizes.push_back(s);
    }
    sub->sizes.push_back(folder.unpackSize() - sum);
  }
  if (sized) TRY(in.number(&id));

  // CRCs: a folder of one stream with its own CRC gives it; the others are listed.
  uint64_t listed = 0;
  // Must follow the same rule as the loop that hands out the CRCs below, or the digests would go
  // to the wrong streams. A one-stream folder with a CRC followed by a folder of three streams
  // gives 3 listed digests.
  for (const SSzFolder& folder : db->folders)
    if (folder.numUnpackStreams != 1 || !folder.crcDefined) listed += folder.numUnpackStreams;
  HostVector<uint8_t> defined;
  HostVector<uint32_t> crcs;
  while (id != k7zIdEnd) {
    if (id == k7zIdCRC) {
      TRY(in.digests(listed, &defined, &crcs));
    } else {
      TRY(in.skipData());
    }
    TRY(in.number(&id));
  }
  size_t next = 0;
  for (const SSzFolder& folder : db->folders) {
    if (folder.numUnpackStreams == 1 && folder.crcDefined) {
      sub->crcDefined.push_back(1);
      sub->crcs.push_back(folder.crc);
      continue;
    }
    for (uint32_t j = 0; j < folder.numUnpackStreams; ++j, ++next) {
      // When the header had no digest list, defined is empty and the listed streams end up without
      // a CRC.
      const bool known = next < defined.size() && defined[next];
      sub->crcDefined.push_back(known ? 1 : 0);
      sub->crcs.push_back(known ? crcs[next] : 0);
    }
  }
  return sub->sizes.size() == sub->crcs.size() ? 0 : ARCHIVE_ERR_DATA;
}

// Pack streams inside the data, and folders' first pack streams.
int32_t placePackStreams(SSzDatabase* db, uint64_t packPos, uint64_t archiveSize) {
  // A sum smaller than packPos means that the addition wrapped.
  uint64_t offset = db->dataStart + packPos;
  if (offset < packPos || offset > archiveSize) return ARCHIVE_ERR_DATA;
  db->packOffsets.resize(db->packSizes.size());
  for (size_t i = 0; i < db->packSizes.size(); ++i) {
    db->packOffsets[i] = offset;
    // offset never exceeds archiveSize, so the subtraction cannot wrap, and comparing this way
    // avoids adding a size that has not been checked.
    if (db->packSizes[i] > archiveSize - offset) return ARCHIVE_ERR_DATA;
    offset += db->packSizes[i];
  }
  uint64_t next = 0;
  for (SSzFolder& folder : db->folders) {
    // Folders own consecutive runs of pack streams: folders with 1, 4 and 1 of them start at 0, 1
    // and 5.
    folder.firstPackStream = static_cast<uint32_t>(next);
    next += folder.packedStreams.size();
    if (next > db->packSizes.size()) return ARCHIVE_ERR_DATA;
  }
  return 0;
}

// The three sections are optional but must come in this order. A null sub means that the caller
// takes no file streams, and a substreams section is then an error.
int32_t readStreamsInfo(CHeaderReader& in, SSzDatabase* db, SSubStreams* sub, uint64_t archiveSize) {
  uint64_t id;
  uint64_t packPos = 0;
  TRY(in.number(&id));
  if (id == k7zIdPackInfo) {
    TRY(readPackInfo(in, db, &packPos));
    TRY(in.number(&id));
  }
  if (id == k7zIdUnpackInfo) {
    TRY(readUnpackInfo(in, db));
    TRY(in.number(&id));
  }
  if (id == k7zIdSubStreamsInfo) {
    if (sub) TRY(readSubStreamsInfo(in, db, sub));
    else return ARCHIVE_ERR_DATA;
    TRY(in.number(&id));
  } else if (sub) {
    defaultSubStreams(*db, sub);
  }
  if (id != k7zIdEnd) return ARCHIVE_ERR_DATA;
  return placePackStreams(db, packPos, archiveSize);
}

int32_t readNames(CHeaderReader& in, uint64_t size, SSzDatabase* db) {
  uint8_t external;
  TRY(in.byte(&external));
  if (external != 0) return ARCHIVE_ERR_UNSUPPORTED;
  // size covers the external byte just read, so size - 1 bytes of two-byte units remain.
  if (size == 0 || (size - 1) % 2 != 0 || size - 1 > in.left()) return ARCHIVE_ERR_DATA;
  const uint64_t units = (size - 1) / 2;
  db->names.resize(units);
  const uint8_t* p = in.here();
  for (uint64_t i = 0; i < units; ++i) db->names[i] = static_cast<char16_t>(le16(p + 2 * i));
  TRY(in.skip(size - 1));
  size_t next = 0;
  // The names lie one after another, each closed by a NUL unit, and a file keeps only the offset
  // of its first unit. For the names a and bc there are five units and the offsets are 0 and 2.
  for (SSzFile& file : db->files) {
    if (next >= units) return ARCHIVE_ERR_DATA;
    file.nameOffset = next;
    while (next < units && db->names[next] != 0) ++next;
    if (next >= units) return ARCHIVE_ERR_DATA;  // no terminating NUL unit
    ++next;
  }
  return 0;
}

int32_t readFilesInfo(CHeaderReader& in, SSzDatabase* db, const SSubStreams& sub) {
  uint64_t numFiles;
  TRY(in.number(&numFiles));
  // Here the fixed limit alone bounds the allocation, as number does not compare the value with
  // the bytes left.
  if (numFiles > SSzDatabase::kMaxFiles) return ARCHIVE_ERR_TOO_LARGE;
  db->files.resize(numFiles);
  HostVector<uint8_t> emptyStream, emptyFile;
  uint64_t numEmpty = 0;
  bool named = false;
  for (;;) {
    uint64_t type, size;
    TRY(in.number(&type));
    if (type == k7zIdEnd) break;
    TRY(in.number(&size));
    if (size > in.left()) return ARCHIVE_ERR_DATA;
    // Each property gets a reader limited to its own bytes, so a damaged one cannot run into the
    // next. The outer reader then skips the declared size, however much of it was used.
    CHeaderReader property(in.here(), static_cast<size_t>(size));
    switch (type) {
      case k7zIdEmptyStream:
        TRY(property.bits(numFiles, &emptyStream));
        numEmpty = std::count(emptyStream.begin(), emptyStream.end(), 1);
        emptyFile.assign(numEmpty, 0);
        break;
      // This vector has one bit for each file without a stream, not for each file, so it relies on
      // the empty-stream property having come first to set numEmpty.
      case k7zIdEmptyFile: TRY(property.bits(numEmpty, &emptyFile)); break;
      case k7zIdName:
        TRY(readNames(property, size, db));
        named = true;
        break;
      default: break;
    }
    TRY(in.skip(size));
  }
  if (!named) {
    // Every file gets an empty name.
    db->names.assign(1, 0);
    for (SSzFile& file : db->files) file.nameOffset = 0;
  }
  // Streams of the files in folder order.
  size_t stream = 0;
  uint32_t folder = 0;
  uint32_t inFolder = 0;
  uint64_t offset = 0;
  uint64_t empties = 0;
  for (uint64_t i = 0; i < numFiles; ++i) {
    SSzFile& file = db->files[i];
    const bool empty = !emptyStream.empty() && emptyStream[i];
    if (empty) {
      file.hasStream = false;
      // An entry without a stream is a directory unless it is marked as an empty file. With
      // empty-stream flags 0 1 0 1 and empty-file flags 1 0, file 1 is an empty file and file 3 a
      // directory.
      file.isDir = !(empties < emptyFile.size() && emptyFile[empties]);
      ++empties;
      continue;
    }
    // A loop rather than a single step, because folders with no streams have to be passed over as
    // well. The offset restarts with each folder.
    while (folder < db->folders.size() && inFolder >= db->folders[folder].numUnpackStreams) {
      ++folder;
      inFolder = 0;
      offset = 0;
    }
    if (folder >= db->folders.size() || stream >= sub.sizes.size()) return ARCHIVE_ERR_DATA;
    file.folder = folder;
    file.offsetInFolder = offset;
    file.size = sub.sizes[stream];
    file.crcDefined = sub.crcDefined[stream] != 0;
    file.crc = sub.crcs[stream];
    offset += file.size;
    ++inFolder;
    ++stream;
  }
  // One entry more than there are files, so that file i covers the range from entry i to entry i +
  // 1. Sizes 10, none and 5 give 0, 10, 10, 15.
  db->unpackPositions.assign(numFiles + 1, 0);
  // Running totals held at the top of the range rather than wrapping.
  for (uint64_t i = 0; i < numFiles; ++i) {
    const uint64_t size = db->files[i].hasStream ? db->files[i].size : 0;
    const uint64_t before = db->unpackPositions[i];
    db->unpackPositions[i + 1] = size > UINT64_MAX - before ? UINT64_MAX : before + size;
  }
  return 0;
}

}  // namespace

// Uses a reader of its own, so a later parse of the same header starts again at the first byte.
int32_t readPropertyId(const uint8_t* header, size_t size, uint64_t* id) {
  CHeaderReader in(header, size);
  return in.number(id);
}

int32_t readEncodedHeader(const uint8_t* header, size_t size, uint64_t archiveSize, SSzDatabase* db) {
  try {
    CHeaderReader in(header, size);
    TRY(expect(in, k7zIdEncodedHeader));
    return readStreamsInfo(in, db, nullptr, archiveSize);
  } catch (const std::bad_alloc&) {
    return ARCHIVE_ERR_MEMORY;
  }
}

int32_t readArchiveHeader(const uint8_t* header, size_t size, uint64_t archiveSize, SSzDatabase* db) {
  try {
    CHeaderReader in(header, size);
    TRY(expect(in, k7zIdHeader));
    uint64_t id;
    TRY(in.number(&id));
    if (id == k7zIdArchiveProperties) {
      for (;;) {
        uint64_t type;
        TRY(in.number(&type));
        if (type == k7zIdEnd) break;
        TRY(in.skipData());
      }
      TRY(in.number(&id));
    }
    if (id == k7zIdAdditionalStreamsInfo) {
      // Parsed into throwaway objects just to reach the next id; db is not touched.
      SSzDatabase additional;
      SSubStreams ignored;
      TRY(readStreamsInfo(in, &additional, &ignored, archiveSize));
      TRY(in.number(&id));
    }
    // Stays empty when there is no main streams section, and readFilesInfo then fails on the first
    // file that needs a stream.
    SSubStreams sub;
    if (id == k7zIdMainStreamsInfo) {
      TRY(readStreamsInfo(in, db, &sub, archiveSize));
      TRY(in.number(&id));
    }
    if (id == k7zIdFilesInfo) {
      TRY(readFilesInfo(in, db, sub));
      TRY(in.number(&id));
    }
    return id == k7zIdEnd ? 0 : ARCHIVE_ERR_DATA;
  } catch (const std::bad_alloc&) {
    return ARCHIVE_ERR_MEMORY;
  }
}

}  // namespace nsArchiveUtils
