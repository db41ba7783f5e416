// What the archive targets share: an archive walked the way the cloud
// properties walk an attachment (sniffed, opened, members extracted and
// nested archives walked, three members and three levels at most), and a
// reader's every member extracted under the validator's caps (10 MiB per
// member, the walk's inflation and failure budgets: the reader is made with
// the validator's budget), then the first again after a rewind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "common/host_alloc.h"
#include "common/json_compat.h"
#include "engines/archiveutils/archive.h"
#include "engines/archiveutils/archive_validator.h"
#include "engines/clouddata/cloud_archive_properties.h"

namespace orvel_fuzz {

// The walk of one archive attachment (createArchive sniffs the format).
inline void walkAsAttachment(const char* name, const uint8_t* data, size_t size) {
  nsArchiveUtils::CArchiveValidator validator(3);
  nsArchiveUtils::CArchive* archive = nsArchiveUtils::createArchive(ascommon::sstring(name), data,
                                                                    static_cast<uint32_t>(size), validator.budget());
  if (!archive) return;
  Json::Value members(Json::arrayValue);
  CloudUtils::recursiveExtractArchive(archive, 3, members, &validator);
  delete archive;
}

// Extracts the current entry when the caps allow; false once the budget is
// spent.
inline bool extractCurrent(nsArchiveUtils::CArchive& archive, const nsArchiveUtils::SArchiveEntry& entry,
                           nsArchiveUtils::CArchiveValidator& budget) {
  if (entry.size > nsArchiveUtils::CArchiveValidator::kMaxEntrySize) return true;
  if (budget.isExhausted()) return false;
  uint8_t* out = static_cast<uint8_t*>(ascommon::hostAllocNoThrow(entry.size > 0 ? entry.size : 1));
  if (!out) return false;
  if (archive.extractEntry(out) != 0) budget.recordFailure();
  ascommon::hostFree(out);
  return !budget.isExhausted();
}

// The validator of walkEveryMember: no member count, the walk's budgets.
inline constexpr uint64_t kEveryMember = std::numeric_limits<uint64_t>::max();

// Every member of a reader opened with budget's inflation budget.
inline void walkEveryMember(nsArchiveUtils::CArchive& archive, nsArchiveUtils::CArchiveValidator& budget) {
  archive.getEntryCount();
  if (!archive.isSmallEnough() || !archive.isValid()) return;
  while (const nsArchiveUtils::SArchiveEntry* entry = archive.getNextEntry())
    if (!extractCurrent(archive, *entry, budget)) return;
  archive.rewind();
  if (const nsArchiveUtils::SArchiveEntry* entry = archive.getNextEntry()) extractCurrent(archive, *entry, budget);
}

}  // namespace orvel_fuzz
