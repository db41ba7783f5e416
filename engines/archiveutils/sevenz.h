// The 7z reader: checks the start header and the next-header CRC, reads the
// (plain or encoded) archive header with our own parser into a database,
// and extracts files through a one-block cache, decoding each block
// (folder) once.
//
// Contract:
// - Opening throws EArchiveCodes: 1 for short data, a wrong signature or
//   major version, or a next header outside the data; 2 for a CRC mismatch
//   of the start header or the next header; 4 for a header neither plain nor
//   encoded and for methods or encryption we lack; 5 when an encoded header
//   would unpack to more than kMaxHeaderSize. Pack streams are checked to lie
//   inside the data at open.
// - A walk happens only when all files together unpack to less than
//   kMaxUnpackSize (isSmallEnough); no declared stream above it is ever
//   allocated (5).
// - Names are converted from UTF-16 to UTF-8 (a surrogate pair as one
//   4-byte character, a lone surrogate as 3 bytes); a name needing more than
//   2047 bytes is given empty. Packed sizes are reported as 0.
// - Once a decoding answered 4 (unsupported), every later extraction does;
//   a block that failed to decode is not decoded again.
// - With a budget, every stream a decoding produces (of the encoded header
//   at open, of the blocks after) is taken from it before it is decoded; one
//   it cannot hold is refused (5).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/archiveutils/archive.h"
#include "engines/archiveutils/mem_look_in_stream.h"
#include "engines/archiveutils/sevenz_database.h"

namespace nsArchiveUtils {

struct S7zEntry : public SArchiveEntry {
  uint8_t directory = 0;
  uint32_t index = 0;                 // the next file to look at
  uint64_t offset = 0;                // of the current file within the block buffer
  uint32_t blockIndex = 0xFFFFFFFFu;  // of the block buffer (none)
};

class SevenZ : public CArchive {
 public:
  static constexpr uint64_t kMaxUnpackSize = 10485760;
  static constexpr uint64_t kMaxHeaderSize = 10485760;
  static constexpr uint32_t kStartHeaderSize = 32;

  SevenZ(const ascommon::sstring& name, const uint8_t* data, uint32_t size, CInflateBudget* budget = nullptr);
  ~SevenZ() override = default;

  uint32_t getEntryCount() override { return static_cast<uint32_t>(m_db.files.size()); }
  bool isValid() override;
  void rewind() override;
  SArchiveEntry* getNextEntry() override;
  int32_t extractEntry(uint8_t* out) override;
  bool isSmallEnough() override;

  // The result of the last decoding (0 ok).
  int32_t getStatus() const { return m_iStatus; }

  // The UTF-8 form of the units before the first NUL (at most count units)
  // into the entry's name and name length.
  static void utf16ToUtf8(const char16_t* units, size_t count, SArchiveEntry* entry);
  // The UTF-8 length of [begin, end) with the same rules.
  static uint64_t utf8Length(const char16_t* begin, const char16_t* end);

 private:
  void open();
  // Decodes (or reuses) the block of file index; offset and size of the file
  // in the block buffer.
  int32_t extractFile(uint32_t index, uint32_t* blockIndex, uint64_t* offset, uint64_t* size);

  SSzDatabase m_db;
  SMemLookInStream m_stream;
  HostVector<uint8_t> m_block;
  int32_t m_iStatus = 0;
  // A block whose decoding failed answers its code again without decoding.
  uint32_t m_uFailedBlock = 0xFFFFFFFFu;
  int32_t m_iFailedCode = 0;
  S7zEntry* m_p7zEntry = nullptr;
  bool m_bPrepared = false;
};

}  // namespace nsArchiveUtils
