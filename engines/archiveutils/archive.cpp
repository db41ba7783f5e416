#include "engines/archiveutils/archive.h"

#include <zlib.h>

#include <cstring>
#include <new>

#include "common/md5.h"
#include "engines/archiveutils/sevenz.h"
#include "engines/archiveutils/zip.h"
#include "engines/htmlparser/content_sniff.h"

namespace nsArchiveUtils {

CArchive::CArchive(const ascommon::sstring& name, const uint8_t* data, uint32_t size, CInflateBudget* budget)
    : m_pData(data),
      m_uSize(size),
      m_mbsName(name),
      m_mbsMD5(ascommon::md5Hex(data, data ? size : 0)),
      m_pBudget(budget) {}

CArchive::~CArchive() { delete m_pEntry; }

CArchive* createArchive(const ascommon::sstring& name, const uint8_t* data, uint32_t size, CInflateBudget* budget) {
  try {
    const ascommon::sstring format = nsEmlBreakerUtils::getBufferContentType(data, data ? size : 0);
    if (!format.c_str()) return nullptr;
    if (std::strcmp(format.c_str(), "zip") == 0) return new Zip(name, data, size, budget);
    if (std::strcmp(format.c_str(), "7z") == 0) return new SevenZ(name, data, size, budget);
  } catch (...) {
    // A refusal (EArchiveCodes) or memory: not an archive we can read.
  }
  return nullptr;
}

ascommon::sstring getExtension(const ascommon::sstring& name) {
  size_t dot = 0;
  if (!name.rfind_char('.', dot)) return ascommon::sstring("n/a");
  return ascommon::sstring(name.c_str() + dot + 1, name.length() - dot - 1);
}

uint32_t crc32(const uint8_t* data, size_t length) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  // zlib takes at most 4 GiB - 1 per call.
  while (length > 0) {
    const uInt step = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
    crc = ::crc32(crc, data, step);
    data += step;
    length -= step;
  }
  return static_cast<uint32_t>(crc);
}

}  // namespace nsArchiveUtils
