// The zip reader: finds the end-of-central-directory record, walks the
// central directory and extracts stored (method 0) and deflated (method 8)
// members with zlib's raw inflate.
//
// Contract:
// - The archive is read in place; every read goes through readMemory, which
//   refuses offsets of 2 GiB or more and ranges past the data.
// - The end record is searched once (within the last 65535 + 22 bytes) and
//   kept, so a walk is linear in the central directory.
// - Only file entries are handed out: headers with an uncompressed size or the
//   archive attribute (0x20). Names of 2048 bytes or more end the walk.
// - extract() succeeds only when the member's data yields exactly the
//   declared size and its CRC-32 matches: a cut deflate stream, a stream
//   longer than declared and a CRC mismatch are refused (1 or 2); inflation
//   never writes past the given length. With a budget, a member whose length
//   is more than the budget has left is refused (5) before it is read, and
//   the bytes written (stored or inflated, failed members too) are taken from
//   it.
// - Multi-disk archives and archives whose central directory starts at
//   offset 0 (empty archives) are refused by the constructor (1).
#pragma once

#include <cstdint>

#include "engines/archiveutils/archive.h"

namespace nsArchiveUtils {

struct SZipEntry : public SArchiveEntry {
  uint32_t prefix = 0;             // bytes of other data in front of the zip
  uint32_t centralIndex = 0;       // number of the current central header
  uint32_t centralPosition = 0;    // offset of the next central header
  uint32_t localHeaderOffset = 0;
  uint32_t totalEntries = 0;       // from the end record
  uint32_t crc = 0;                // from the central header
};

class Zip : public CArchive {
 public:
  using ReadFunction = bool (*)(uint8_t* out, uint32_t offset, uint32_t length, const uint8_t* data, uint32_t size);
  static constexpr uint32_t kEndRecordSize = 22;
  static constexpr uint32_t kCentralHeaderSize = 46;
  static constexpr uint32_t kLocalHeaderSize = 30;

  // Throws ARCHIVE_ERR_DATA for null data, a size of 0xFFFFFFFF or more, or
  // data without a usable end record.
  Zip(const ascommon::sstring& name, const uint8_t* data, uint32_t size, CInflateBudget* budget = nullptr);

  uint32_t getEntryCount() override { return m_uEntryCount; }
  bool isValid() override;
  void rewind() override;
  SArchiveEntry* getNextEntry() override;
  int32_t extractEntry(uint8_t* out) override;

  static bool readMemory(uint8_t* out, uint32_t offset, uint32_t length, const uint8_t* data, uint32_t size);
  // The central directory position (base + offset) with the 22-byte record
  // in record and the prefix in *prefix; 0 when not found.
  uint32_t findEndOfCentralDirectory(uint8_t record[kEndRecordSize], uint32_t* prefix);
  // 0 a file entry is in the record, 6 no more entries, 1 malformed data.
  uint32_t readNextEntry(SZipEntry* entry, bool first);
  uint32_t countEntries();
  // The next central header (the first when first) whose name equals name
  // byte for byte, or any next header when name is null, directories and
  // empty entries included: 0 (the entry filled), 6 (none left), 1
  // (malformed data).
  uint32_t findEntry(SZipEntry* entry, bool first, const char* name);

  using ChunkRead = bool (*)(void* context, uint8_t* out, uint32_t offset, uint32_t length);
  using ChunkSink = bool (*)(void* context, const uint8_t* chunk, uint32_t length);
  static constexpr uint32_t kChunkSize = 512;
  // Reads length bytes from offset on and hands them to sink, in order, in
  // chunks of at most 512 bytes: 1 when every chunk was read and taken (at
  // once for length 0), 0 for a missing function, a negative length, a range
  // past 4 GiB, or a read or sink that failed (the chunks before it were
  // passed on).
  static uint32_t copyChunks(void* readContext, ChunkRead read, void* sinkContext, ChunkSink sink, uint32_t offset,
                             int32_t length);
  // Writes length bytes of the entry's data (length 0: the entry size); 0, 1
  // (malformed, cut or unsupported), 2 (CRC mismatch) or 5 (beyond the
  // budget).
  uint32_t extract(SZipEntry* entry, uint8_t* out, uint32_t length);

 private:
  uint32_t walkCentral(SZipEntry* entry, bool first, bool filesOnly, const char* name);
  // 0 or 1; *written: the bytes inflated.
  static uint32_t inflateMember(const uint8_t* packed, uint32_t packedSize, uint8_t* out, uint32_t length,
                                uint64_t* written);

  ReadFunction m_pRead = &Zip::readMemory;
  const uint8_t* m_pZipData;
  uint32_t m_uBase = 0;
  uint32_t m_uZipSize;
  uint32_t m_uEntryCount = 0xFFFFFFFFu;
  uint32_t m_uIndex = 0;
  uint8_t m_bFirst = 1;
  SZipEntry* m_pZipEntry;
  // The end record search, done once.
  bool m_bEndSearched = false;
  uint32_t m_uCentralStart = 0;
  uint32_t m_uEndPrefix = 0;
  uint8_t m_aEndRecord[kEndRecordSize] = {};
};

}  // namespace nsArchiveUtils
