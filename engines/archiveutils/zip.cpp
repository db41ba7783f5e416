/*
 * Reads a ZIP archive held in memory: it finds the end record, walks the central directory and
 * unpacks stored or deflated members. The search for the end record runs once and its result is
 * kept in the object, so each new walk starts from the kept values. The position of a walk lives
 * in the SZipEntry passed in, which lets countEntries use an entry of its own. getNextEntry and
 * extractEntry share m_pZipEntry, so an entry has to be fetched before it is extracted.
 */
#include "engines/archiveutils/zip.h"

#include <zlib.h>

#include <cstring>

#include "common/as_services.h"
#include "engines/archiveutils/byte_order.h"

namespace nsArchiveUtils {

namespace {

constexpr uint32_t kEndSignature = 0x06054B50u;
constexpr uint32_t kCentralSignature = 0x02014B50u;
constexpr uint32_t kMaxCommentDistance = 65535;

}  // namespace

Zip::Zip(const ascommon::sstring& name, const uint8_t* data, uint32_t size, CInflateBudget* budget)
    : CArchive(name, data, size, budget), m_pZipData(data), m_uZipSize(size) {
  m_pZipEntry = new SZipEntry();
  m_pEntry = m_pZipEntry;
  // isValid does the search and the counting too, so an object that was built has a directory
  // start and an entry count.
  if (!data || size == 0xFFFFFFFFu || !isValid()) throw ARCHIVE_ERR_DATA;
}

bool Zip::readMemory(uint8_t* out, uint32_t offset, uint32_t length, const uint8_t* data, uint32_t size) {
  // Offsets from 2 GiB up are refused. The end is computed in 64 bits so that offset + length
  // cannot wrap past the size test, and a zero length succeeds without touching out.
  if (static_cast<int32_t>(offset) < 0) return false;
  const uint64_t end = static_cast<uint64_t>(offset) + length;
  if (end > 0xFFFFFFFFu || end > size) return false;
  if (length > 0) std::memcpy(out, data + offset, length);
  return true;
}

uint32_t Zip::findEndOfCentralDirectory(uint8_t record[kEndRecordSize], uint32_t* prefix) {
  if (!m_bEndSearched) {
    // Set before the search, so a failed one is not repeated either; m_uCentralStart stays 0 and
    // later calls return 0 at once.
    m_bEndSearched = true;
    const uint32_t size = m_uZipSize;
    bool found = false;
    uint32_t d = 0;
    for (; d + 2 <= size && d < kMaxCommentDistance; ++d) {
      uint8_t field[2];
      if (!m_pRead(field, size - d - 2, 2, m_pZipData, size)) continue;
      // d is the assumed length of the comment, and the record's last field, just before it, must
      // agree. A stored length of 0 is accepted too, which allows for bytes appended after an
      // archive that has no comment.
      const uint16_t commentLength = le16(field);
      if ((commentLength == d || commentLength == 0) && d + kEndRecordSize <= size &&
          m_pRead(m_aEndRecord, size - d - kEndRecordSize, kEndRecordSize, m_pZipData, size) &&
          le32(m_aEndRecord) == kEndSignature) {
        found = true;
        break;
      }
    }
    // These four bytes are the two disk numbers; both must be 0, so archives split over several
    // volumes are not accepted.
    if (found && le32(m_aEndRecord + 4) == 0) {
      const uint32_t avail = size - d - kEndRecordSize;
      const uint32_t directorySize = le32(m_aEndRecord + 12);
      const uint64_t directoryStart = static_cast<uint64_t>(m_uBase) + le32(m_aEndRecord + 16);
      if (directorySize <= avail && directoryStart <= avail - directorySize && directoryStart != 0) {
        // The directory ends where the end record begins, so a gap shows how many bytes were put
        // in front of the archive. With the record at 1000, a directory of 200 bytes and a stated
        // start of 700, the prefix is 100 and the directory really starts at 800.
        m_uEndPrefix = static_cast<uint32_t>(avail - directorySize - directoryStart);
        m_uCentralStart = static_cast<uint32_t>(directoryStart);
      }
    }
  }
  if (m_uCentralStart == 0) return 0;
  std::memcpy(record, m_aEndRecord, kEndRecordSize);
  *prefix = m_uEndPrefix;
  return m_uCentralStart;
}

uint32_t Zip::readNextEntry(SZipEntry* entry, bool first) { return walkCentral(entry, first, true, nullptr); }

uint32_t Zip::findEntry(SZipEntry* entry, bool first, const char* name) {
  return walkCentral(entry, first, false, name);
}

// Returns 0 with entry filled, 1 for damaged data and 6 after the last entry. On success
// centralPosition already points at the next header, while centralIndex still names the current
// one and is raised by the next call.
uint32_t Zip::walkCentral(SZipEntry* entry, bool first, bool filesOnly, const char* name) {
  const uint32_t size = m_uZipSize;
  const size_t wanted = name ? std::strlen(name) : 0;
  if (first) {
    uint8_t record[kEndRecordSize];
    uint32_t prefix = 0;
    const uint32_t start = findEndOfCentralDirectory(record, &prefix);
    if (start == 0) return 1;
    const uint64_t position = static_cast<uint64_t>(start) + prefix;
    if (position > 0xFFFFFFFFu) return 1;
    entry->prefix = prefix;
    entry->centralPosition = static_cast<uint32_t>(position);
    entry->totalEntries = le16(record + 10);
    entry->centralIndex = 0;
  } else {
    ++entry->centralIndex;
  }
  for (;;) {
    if (entry->centralIndex >= entry->totalEntries) return 6;
    const uint32_t position = entry->centralPosition;
    uint8_t header[kCentralHeaderSize];
    if (position > 0xFFFFFFFFu - kCentralHeaderSize || position + kCentralHeaderSize >= size ||
        !m_pRead(header, position, kCentralHeaderSize, m_pZipData, size) || le32(header) != kCentralSignature)
      return 1;
    const uint32_t n = le16(header + 28);
    const uint64_t nameEnd = static_cast<uint64_t>(position) + kCentralHeaderSize + n;
    // The name needs room for its NUL in the fixed buffer, hence n must stay below
    // kArchiveNameSize.
    if (n >= kArchiveNameSize || nameEnd >= size ||
        !m_pRead(reinterpret_cast<uint8_t*>(entry->name), position + kCentralHeaderSize, n, m_pZipData, size))
      return 1;
    entry->name[n] = '\0';
    entry->nameLength = n;
    const uint64_t next = nameEnd + le16(header + 30) + le16(header + 32);
    if (next > 0xFFFFFFFFu) return 1;
    entry->centralPosition = static_cast<uint32_t>(next);
    const uint32_t localOffset = le32(header + 42);
    if (static_cast<uint64_t>(localOffset) + kLocalHeaderSize > size) return 1;
    entry->crc = le32(header + 16);
    entry->packedSize = le32(header + 20);
    entry->size = le32(header + 24);
    entry->localHeaderOffset = localOffset;
    if (name) {
      // An exact comparison of bytes, with case and path separators taken as they are.
      if (n == wanted && std::memcmp(entry->name, name, n) == 0) return 0;
    } else if (!filesOnly || entry->size != 0 || (header[38] & 0x20) != 0) {
      return 0;
    }
    // Directories and empty files without the archive attribute, or another
    // name than the one looked for.
    ++entry->centralIndex;
  }
}

uint32_t Zip::copyChunks(void* readContext, ChunkRead read, void* sinkContext, ChunkSink sink, uint32_t offset,
                         int32_t length) {
  // Returns 1 on success and 0 on failure. The range is tested once here so that offset cannot
  // wrap in the loop. A length of 0 succeeds without a call, and a failure part of the way leaves
  // the earlier pieces with the sink.
  if (!read || !sink || length < 0 || static_cast<uint64_t>(offset) + static_cast<uint32_t>(length) > 0xFFFFFFFFu)
    return 0;
  uint8_t chunk[kChunkSize];
  for (uint32_t left = static_cast<uint32_t>(length); left > 0;) {
    const uint32_t piece = left < kChunkSize ? left : kChunkSize;
    if (!read(readContext, chunk, offset, piece) || !sink(sinkContext, chunk, piece)) return 0;
    offset += piece;
    left -= piece;
  }
  return 1;
}

// Counts by the same rule as getNextEntry, so directories are left out, then rewinds so that the
// next getNextEntry starts at the first entry.
uint32_t Zip::countEntries() {
  SZipEntry probe;
  uint32_t count = 0;
  for (bool first = true; readNextEntry(&probe, first) == 0; first = false) ++count;
  rewind();
  return count;
}

bool Zip::isValid() {
  uint8_t record[kEndRecordSize];
  uint32_t prefix = 0;
  if (findEndOfCentralDirectory(record, &prefix) == 0) return false;
  // 0xFFFFFFFF means not counted yet. If the walk finds nothing, the total from the end record is
  // used instead.
  if (m_uEntryCount == 0xFFFFFFFFu) {
    m_uEntryCount = countEntries();
    if (m_uEntryCount == 0) m_uEntryCount = le16(record + 10);
  }
  return true;
}

void Zip::rewind() {
  m_bFirst = 1;
  m_uIndex = 0;
}

// Returns the same object each time, so the next call overwrites what the caller was given. With
// three entries, remaining is 2 after the first call.
SArchiveEntry* Zip::getNextEntry() {
  const uint32_t result = readNextEntry(m_pZipEntry, m_bFirst != 0);
  ++m_uIndex;
  m_pZipEntry->remaining = m_uEntryCount > m_uIndex ? m_uEntryCount - m_uIndex : 0;
  m_bFirst = 0;
  return result == 0 ? m_pZipEntry : nullptr;
}

// out must have room for the size of the current entry. The cast gives error codes back the value
// they had before extract returned them as unsigned.
int32_t Zip::extractEntry(uint8_t* out) {
  return static_cast<int32_t>(extract(m_pZipEntry, out, static_cast<uint32_t>(m_pZipEntry->size)));
}

uint32_t Zip::inflateMember(const uint8_t* packed, uint32_t packedSize, uint8_t* out, uint32_t length,
                            uint64_t* written) {
  *written = 0;
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  // Negative window bits select raw deflate, as ZIP members carry no zlib header or checksum.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return 1;
  uint8_t none = 0;
  stream.next_in = const_cast<Bytef*>(packed);
  stream.avail_in = packedSize;
  // zlib refuses a null output pointer, so an empty member gets a dummy byte to point at.
  stream.next_out = length > 0 ? out : &none;
  stream.avail_out = length;
  // One call over all of the member: the stream must end exactly at the
  // declared size (a cut stream or a longer one is refused).
  const int result = inflate(&stream, Z_FINISH);
  const bool whole = result == Z_STREAM_END && stream.total_out == length;
  *written = stream.total_out;
  inflateEnd(&stream);
  return whole ? 0 : 1;
}

// A length of 0 stands for the whole entry. Names ending in a slash are directories and have no
// data to extract.
uint32_t Zip::extract(SZipEntry* entry, uint8_t* out, uint32_t length) {
  const bool wholeEntry = length == 0 || length == entry->size;
  if (length == 0) length = static_cast<uint32_t>(entry->size);
  if (entry->nameLength > 0 && entry->name[entry->nameLength - 1] == '/') return 1;
  const uint32_t size = m_uZipSize;
  const uint64_t offset = static_cast<uint64_t>(m_uBase) + entry->prefix + entry->localHeaderOffset;
  uint8_t local[kLocalHeaderSize];
  if (offset > 0xFFFFFFFFu || !m_pRead(local, static_cast<uint32_t>(offset), kLocalHeaderSize, m_pZipData, size))
    return 1;
  // The name and extra field lengths are taken from the local header, since its extra field may
  // differ in length from the one in the central directory.
  const uint64_t dataStart = offset + kLocalHeaderSize + le16(local + 26) + le16(local + 28);
  if (dataStart > 0x7FFFFFFFu || dataStart + entry->packedSize >= size) return 1;
  const uint32_t start = static_cast<uint32_t>(dataStart);
  const uint16_t method = le16(local + 8);
  // Only stored (0) and deflated (8) members are handled.
  if (method != 0 && method != 8) return 1;
  // Only the whole length can succeed: a member the budget cannot hold is
  // not read at all.
  if (m_pBudget && !m_pBudget->allows(length)) return ARCHIVE_ERR_TOO_LARGE;
  uint32_t result = 1;
  uint64_t written = 0;
  if (method == 0) {
    result = m_pRead(out, start, length, m_pZipData, size) ? 0 : 1;
    written = result == 0 ? length : 0;
  } else {
    result = inflateMember(m_pZipData + start, static_cast<uint32_t>(entry->packedSize), out, length, &written);
  }
  // Charged on failure as well, since inflateMember reports the bytes it produced before it
  // stopped.
  if (m_pBudget) m_pBudget->charge(written);
  // The stored CRC covers the full member, so it says nothing about a shorter read.
  if (result == 0 && wholeEntry && crc32(out, length) != entry->crc) {
    AS_TRACE(AS_TRACE_INFO, "[Zip::extract] CRC-32 mismatch of a member\n");
    return ARCHIVE_ERR_CRC;
  }
  return result;
}

}  // namespace nsArchiveUtils
