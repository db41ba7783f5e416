/*
 * Applies the limits of one archive walk and keeps its record. acceptEntry judges a member without
 * changing anything; the count, the extension and the full name move in recordEntry, which
 * prefixes the path that enterArchive extends and cutPath shortens.
 */
#include "engines/archiveutils/archive_validator.h"

namespace nsArchiveUtils {

ascommon::sstring CArchiveValidator::lowerExtension(const ascommon::sstring& name) {
  ascommon::sstring ext = getExtension(name);
  if (!ext.empty()) ext.UTF8_tolower(true);
  return ext;
}

uint32_t CArchiveValidator::acceptEntry(const SArchiveEntry* entry) {
  // The count test also keeps m_uMaxCount - m_uCount below from wrapping. With 5 allowed and 3
  // taken, a repeated extension passes with 0 or 1 entries remaining, not with 2.
  if (!entry || m_uCount >= m_uMaxCount) return 0;
  if (entry->size > m_uMaxEntrySize) return 0;
  const ascommon::sstring ext = lowerExtension(ascommon::sstring(entry->name, entry->nameLength));
  // A known extension only while fewer entries remain than members are
  // still allowed.
  if (m_mapExtensions.count(ext) != 0 && entry->remaining >= m_uMaxCount - m_uCount) return 0;
  return 1;
}

void CArchiveValidator::recordEntry(const ascommon::sstring& name) {
  m_arrNames.add(m_mbsPath + name);
  ++m_uCount;
  m_mapExtensions[lowerExtension(name)] = true;
}

void CArchiveValidator::enterArchive(const ascommon::sstring& archiveName) {
  m_uSavedPathLength = m_mbsPath.length();
  m_mbsPath.append(archiveName);
  m_mbsPath.append("/", 1);
}

void CArchiveValidator::cutPath(uint64_t length) {
  if (length >= m_mbsPath.length()) return;
  m_mbsPath = ascommon::sstring(m_mbsPath.c_str(), length);
}

}  // namespace nsArchiveUtils
