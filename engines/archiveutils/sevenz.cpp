/*
 * Opens a 7z archive in the constructor, then serves its files one by one. open checks the start
 * header, loads the next header, unpacks it first if it is encoded, and fills m_db. isValid must
 * run before getNextEntry, because it creates the entry record and decodes the first file's block.
 * extractEntry then copies from m_block, which extractFile refills when the wanted file lies in
 * another folder than the one blockIndex names.
 */
#include "engines/archiveutils/sevenz.h"

#include <cstring>
#include <new>

#include "engines/archiveutils/byte_order.h"
#include "engines/archiveutils/sevenz_folder.h"

namespace nsArchiveUtils {

namespace {

const uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};

bool isLead(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isTrail(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Writes cp in the given number of bytes and advances out. It checks neither the length nor the
// room left, so the caller must settle both.
void put(char*& out, uint32_t cp, int length) {
  switch (length) {
    case 1: *out++ = static_cast<char>(cp); break;
    case 2:
      *out++ = static_cast<char>(0xC0 | (cp >> 6));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
      break;
    case 3:
      *out++ = static_cast<char>(0xE0 | (cp >> 12));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
      break;
    default:
      *out++ = static_cast<char>(0xF0 | (cp >> 18));
      *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

SevenZ::SevenZ(const ascommon::sstring& name, const uint8_t* data, uint32_t size, CInflateBudget* budget)
    : CArchive(name, data, size, budget) {
  m_stream.init(data, data ? size : 0);
  open();
}

void SevenZ::open() {
  if (!m_pData || m_uSize < kStartHeaderSize) throw ARCHIVE_ERR_DATA;
  uint8_t start[kStartHeaderSize];
  if (m_stream.readFully(start, sizeof start, ARCHIVE_ERR_DATA) != 0) throw ARCHIVE_ERR_DATA;
  if (std::memcmp(start, kSignature, sizeof kSignature) != 0 || start[6] != 0) throw ARCHIVE_ERR_DATA;
  // The 20 bytes from 12 on hold the next header's offset, size and CRC, so those values are
  // verified before use.
  if (crc32(start + 12, 20) != le32(start + 8)) throw ARCHIVE_ERR_CRC;
  const uint64_t offset = le64(start + 12);
  const uint64_t size = le64(start + 20);
  // m_db stays empty, so isValid answers false and no entry is ever given.
  if (size == 0) return;  // an archive without files
  const uint64_t end = offset + size;
  // The first two tests catch 64-bit wrap-around, the third a header past the end. In a 100-byte
  // archive, offset 60 with size 8 just fits (60 + 8 + 32 = 100); size 9 is refused.
  if (end < offset || end + kStartHeaderSize < end || end + kStartHeaderSize > m_uSize) throw ARCHIVE_ERR_DATA;
  if (m_stream.seek(kStartHeaderSize + offset) != 0) throw ARCHIVE_ERR_DATA;
  HostVector<uint8_t> header(static_cast<size_t>(size));
  if (m_stream.readFully(header.data(), header.size(), ARCHIVE_ERR_DATA) != 0) throw ARCHIVE_ERR_DATA;
  if (crc32(header.data(), header.size()) != le32(start + 28)) throw ARCHIVE_ERR_CRC;

  uint64_t id = 0;
  if (int32_t r = readPropertyId(header.data(), header.size(), &id)) throw static_cast<EArchiveCodes>(r);
  if (id == k7zIdEncodedHeader) {
    SSzDatabase streams;
    if (int32_t r = readEncodedHeader(header.data(), header.size(), m_uSize, &streams))
      throw static_cast<EArchiveCodes>(r);
    uint64_t total = 0;
    for (const SSzFolder& folder : streams.folders) {
      total += folder.unpackSize();
      // Testing each folder by itself as well catches a huge size that would make total wrap to a
      // small value.
      if (folder.unpackSize() > kMaxHeaderSize || total > kMaxHeaderSize) throw ARCHIVE_ERR_TOO_LARGE;
    }
    HostVector<uint8_t> decoded;
    HostVector<uint8_t> block;
    for (uint32_t f = 0; f < streams.folders.size(); ++f) {
      if (int32_t r = decodeFolder(streams, f, m_pData, m_uSize, kMaxHeaderSize, &block, m_pBudget))
        throw static_cast<EArchiveCodes>(r);
      decoded.insert(decoded.end(), block.begin(), block.end());
    }
    header.swap(decoded);
    // The id is read again from the unpacked bytes. One level of encoding is undone; a header that
    // is still encoded fails the next test.
    if (int32_t r = readPropertyId(header.data(), header.size(), &id)) throw static_cast<EArchiveCodes>(r);
  }
  if (id != k7zIdHeader) throw ARCHIVE_ERR_UNSUPPORTED;
  m_iStatus = readArchiveHeader(header.data(), header.size(), m_uSize, &m_db);
  if (m_iStatus != 0) throw static_cast<EArchiveCodes>(m_iStatus);
}

bool SevenZ::isSmallEnough() {
  // The last running total is the unpacked size of all files together. Without files there are no
  // totals, and the answer is false.
  return !m_db.unpackPositions.empty() && m_db.unpackPositions.back() < kMaxUnpackSize;
}

int32_t SevenZ::extractFile(uint32_t index, uint32_t* blockIndex, uint64_t* offset, uint64_t* size) {
  *size = 0;
  if (index >= m_db.files.size()) return ARCHIVE_ERR_DATA;
  const SSzFile& file = m_db.files[index];
  // An empty file needs no block, so the cached one and its index stay as they are.
  if (!file.hasStream) {
    *offset = 0;
    return 0;
  }
  // The index is cleared before decoding, so a failure never leaves it naming a block that m_block
  // does not hold.
  if (*blockIndex != file.folder) {
    *blockIndex = 0xFFFFFFFFu;
    if (file.folder == m_uFailedBlock) return m_iFailedCode;
    if (int32_t r = decodeFolder(m_db, file.folder, m_pData, m_uSize, kMaxUnpackSize, &m_block, m_pBudget)) {
      m_uFailedBlock = file.folder;
      m_iFailedCode = r;
      return r;
    }
    *blockIndex = file.folder;
  }
  // Subtracting after the first test avoids the overflow that offsetInFolder + size could have.
  if (file.offsetInFolder > m_block.size() || file.size > m_block.size() - file.offsetInFolder)
    return ARCHIVE_ERR_DATA;
  if (file.crcDefined && crc32(m_block.data() + file.offsetInFolder, file.size) != file.crc) return ARCHIVE_ERR_CRC;
  *offset = file.offsetInFolder;
  *size = file.size;
  return 0;
}

// The first call extracts file 0 as a trial. If that fails, no entry record exists and every later
// call answers false too.
bool SevenZ::isValid() {
  if (!m_bPrepared) {
    m_bPrepared = true;
    if (m_db.files.empty()) return false;
    uint32_t block = 0xFFFFFFFFu;
    uint64_t offset = 0, size = 0;
    m_iStatus = extractFile(0, &block, &offset, &size);
    if (m_iStatus != 0) return false;
    m_p7zEntry = new S7zEntry();
    m_pEntry = m_p7zEntry;
    m_p7zEntry->offset = offset;
    m_p7zEntry->blockIndex = block;
  }
  return m_p7zEntry && m_p7zEntry->index < m_db.files.size();
}

void SevenZ::rewind() {
  // The block cache is kept, so a second walk can reuse the block decoded last.
  if (m_p7zEntry) m_p7zEntry->index = 0;
}

SArchiveEntry* SevenZ::getNextEntry() {
  if (!m_p7zEntry) return nullptr;
  S7zEntry& entry = *m_p7zEntry;
  entry.name[0] = '\0';
  entry.nameLength = 0;
  while (entry.index < m_db.files.size()) {
    const SSzFile& file = m_db.files[entry.index];
    if (file.isDir) {
      ++entry.index;
      continue;
    }
    const char16_t* name = m_db.names.data() + file.nameOffset;
    // The cap cannot yield a shortened name: 2048 units without a NUL need at least 2048 bytes,
    // which utf16ToUtf8 refuses, leaving the name empty.
    utf16ToUtf8(name, std::min<size_t>(kArchiveNameSize, m_db.names.size() - file.nameOffset), &entry);
    entry.directory = 0;
    entry.size = file.hasStream ? file.size : 0;
    entry.packedSize = 0;
    ++entry.index;
    // Directories still ahead are counted too, although the walk skips them.
    entry.remaining = static_cast<uint32_t>(m_db.files.size() - entry.index);
    return &entry;
  }
  return nullptr;
}

int32_t SevenZ::extractEntry(uint8_t* out) {
  // Returning before m_iStatus is overwritten is what makes the unsupported answer permanent.
  if (m_iStatus == ARCHIVE_ERR_UNSUPPORTED) return ARCHIVE_ERR_UNSUPPORTED;
  // index is already one past the entry handed out, so 0 means that none was given since the start
  // or the last rewind.
  if (!m_p7zEntry || m_p7zEntry->index == 0) return ARCHIVE_ERR_DATA;
  S7zEntry& entry = *m_p7zEntry;
  uint64_t size = 0;
  m_iStatus = extractFile(entry.index - 1, &entry.blockIndex, &entry.offset, &size);
  if (m_iStatus != 0) return m_iStatus;
  // The caller sized out from entry.size, so a different size must not reach the copy.
  if (size != entry.size) return ARCHIVE_ERR_DATA;
  if (size > 0) std::memcpy(out, m_block.data() + entry.offset, static_cast<size_t>(size));
  return 0;
}

uint64_t SevenZ::utf8Length(const char16_t* begin, const char16_t* end) {
  uint64_t length = 0;
  for (const char16_t* p = begin; p < end && *p != 0; ++p) {
    if (*p < 0x80)
      length += 1;
    else if (*p < 0x800)
      length += 2;
    else if (isLead(*p) && p + 1 < end && isTrail(p[1])) {
      length += 4;
      ++p;
    } else
      length += 3;
  }
  return length;
}

void SevenZ::utf16ToUtf8(const char16_t* units, size_t count, SArchiveEntry* entry) {
  entry->name[0] = '\0';
  entry->nameLength = 0;
  const uint64_t length = utf8Length(units, units + count);
  // Measuring first lets the loop below write without bounds checks. It relies on utf8Length
  // choosing the same length for every unit, so the two must change together.
  if (length + 1 > kArchiveNameSize) return;
  char* out = entry->name;
  for (size_t i = 0; i < count && units[i] != 0; ++i) {
    const char16_t u = units[i];
    if (u < 0x80)
      put(out, u, 1);
    else if (u < 0x800)
      put(out, u, 2);
    else if (isLead(u) && i + 1 < count && isTrail(units[i + 1])) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written F0 9F 98 80.
      put(out, 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00), 4);
      ++i;
    } else
      put(out, u, 3);
  }
  *out = '\0';
  entry->nameLength = length;
}

}  // namespace nsArchiveUtils
