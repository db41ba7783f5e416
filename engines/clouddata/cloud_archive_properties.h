// The archive attachments of a message as the cloud query describes them:
// one "archive" entry per zip or 7z part in the attachment-info JSON (item
// property 21232) and, when the message has exactly one archive, "extracted"
// entries for up to three of its members (members of archives inside it
// included, two nested walks at most) with their paths in 21246.
//
// Caps: the archive is opened only when it is at most maxArchiveSize bytes
// (checked before any reader is built); members of at most 10 MiB each;
// nesting ends at maxLevel; the readers of the message's walk inflate at most
// the validator's budget in all, members that fail included. Members are read into memory only: their names
// go into the JSON and the name list, never into a path, nothing is written
// to disk. Work is linear in the archive's size and entry count.
// Nothing throws. One message, one thread.
#pragma once

#include <cstdint>

#include "common/json_compat.h"
#include "engines/archiveutils/archive.h"
#include "engines/archiveutils/archive_validator.h"
#include "engines/clouddata/cloudutils.h"

namespace CloudUtils {

// Walks the archive (and the archives among its members, nested up to
// maxLevel walks), appending one JSON entry per extracted member to out.
// 0; 1 when the archive cannot be walked; -2 when memory fails; -50 for a
// missing argument. The second form shares its nesting counter between the
// levels of one walk.
int32_t recursiveExtractArchive(nsArchiveUtils::CArchive* archive, uint32_t maxLevel, Json::Value& out,
                                nsArchiveUtils::CArchiveValidator* validator);
int32_t recursiveExtractArchive(nsArchiveUtils::CArchive* archive, uint32_t maxLevel, Json::Value& out,
                                nsArchiveUtils::CArchiveValidator* validator, uint32_t* level);

// getArchiveMD5 (cloudutils.h) answers 0; -50 without parts; -3 when the
// archive-part array cannot be made; -1 when 21232 holds text that is not
// JSON or has no "val" member; -2 when memory fails. Failures leave 21232 and
// 21246 as they were.

}  // namespace CloudUtils
