// The archive reader interface: one archive held in memory (zip or 7z), its
// file entries walked one after the other and extracted into caller buffers.
//
// Contract:
// - A reader never copies nor owns the archive bytes; they must outlive it.
// - Every read is bounded by the archive size; malformed data is refused with
//   an EArchiveCodes value (thrown by the constructors, answered by
//   extractEntry), never read past.
// - extractEntry writes exactly the current entry's size into out (the caller
//   allocates it from the entry's size, which the caller caps first).
// - Nothing is written to disk; entry names are data, never paths.
// - A reader given an inflation budget (inflate_budget.h) takes every byte it
//   inflates from it and refuses what the budget cannot hold.
// - Not thread-safe: one reader, one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/host_alloc.h"
#include "common/sstring.h"
#include "engines/archiveutils/inflate_budget.h"

namespace nsArchiveUtils {

// Refusal codes of the readers (thrown by the constructors, answered by
// extractEntry).
enum EArchiveCodes : int32_t {
  ARCHIVE_OK = 0,
  ARCHIVE_ERR_DATA = 1,         // malformed or truncated data
  ARCHIVE_ERR_CRC = 2,          // a CRC-32 mismatch
  ARCHIVE_ERR_MEMORY = 3,       // an allocation failed
  ARCHIVE_ERR_UNSUPPORTED = 4,  // a method or an encryption the readers lack
  ARCHIVE_ERR_TOO_LARGE = 5,    // a declared size above the readers' caps
};

inline constexpr size_t kArchiveNameSize = 2048;

// The current entry of a reader (one record per reader, reused).
struct SArchiveEntry : public ascommon::CHostAllocated {
  virtual ~SArchiveEntry() = default;
  char name[kArchiveNameSize] = {};  // as stored, NUL-terminated
  uint64_t nameLength = 0;           // bytes, without the terminator
  uint64_t size = 0;                 // unpacked bytes
  uint64_t packedSize = 0;           // 0 when the reader does not know it
  uint32_t remaining = 0;            // entries after this one
};

class CArchive : public ascommon::CHostAllocated {
 public:
  // Keeps the data (not copied), the MD5 of all of it and the budget (may be
  // null: no limit beyond the readers' caps), which must outlive the reader.
  CArchive(const ascommon::sstring& name, const uint8_t* data, uint32_t size, CInflateBudget* budget = nullptr);
  virtual ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  virtual uint32_t getEntryCount() = 0;
  // Whether the archive can be walked (further).
  virtual bool isValid() = 0;
  // The next getNextEntry starts again at the first entry.
  virtual void rewind() = 0;
  // The next file entry, or null at the end or on an error.
  virtual SArchiveEntry* getNextEntry() = 0;
  // Writes the current entry's data (exactly its size) to out; 0 or an
  // EArchiveCodes value.
  virtual int32_t extractEntry(uint8_t* out) = 0;
  // False when the reader finds the archive too large to walk.
  virtual bool isSmallEnough() { return true; }

  const ascommon::sstring& getName() const { return m_mbsName; }
  const ascommon::sstring& getMD5() const { return m_mbsMD5; }

 protected:
  const uint8_t* m_pData;
  uint32_t m_uSize;
  SArchiveEntry* m_pEntry = nullptr;  // owned
  ascommon::sstring m_mbsName;
  ascommon::sstring m_mbsMD5;
  CInflateBudget* m_pBudget;
};

// A reader for the data as the content sniffing names it: "zip" or "7z";
// null for anything else and for data a reader refuses. The caller deletes it.
CArchive* createArchive(const ascommon::sstring& name, const uint8_t* data, uint32_t size,
                        CInflateBudget* budget = nullptr);

// The text after the last '.', or "n/a" when the name has none.
ascommon::sstring getExtension(const ascommon::sstring& name);

// The CRC-32 of zip and 7z (zlib's); 0 for length 0.
uint32_t crc32(const uint8_t* data, size_t length);

}  // namespace nsArchiveUtils
