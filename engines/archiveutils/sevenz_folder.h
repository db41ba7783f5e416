// Decoding of one 7z folder (a block): its coders bound into a graph, fed by
// pack streams of the archive. Copy, LZMA, LZMA2, Delta and the branch
// filters (x86, PowerPC, IA-64, ARM, ARM-Thumb, SPARC, ARM64) run through
// liblzma's raw decoders; BCJ2 is ours. Encryption and other methods answer
// ARCHIVE_ERR_UNSUPPORTED.
//
// Caps: every stream the folder declares (its output and each coder's,
// BCJ2's helper streams included) is at most maxStreamSize, and all the
// streams one decoding holds together at most 2 × maxStreamSize; both are
// tested before allocating. LZMA dictionaries are held to the size of the
// stream they produce. The coder graph is walked with a depth cap. A budget
// (may be null) gives each stream's size before it is decoded; a stream it
// cannot hold ends the decoding (ARCHIVE_ERR_TOO_LARGE).
#pragma once

#include <cstdint>

#include "engines/archiveutils/inflate_budget.h"
#include "engines/archiveutils/sevenz_database.h"

namespace nsArchiveUtils {

// Decodes folder index of db from data (the whole archive) into out, which is
// resized to the folder's unpack size; checks the folder's CRC when it has
// one. 0 or an EArchiveCodes value.
int32_t decodeFolder(const SSzDatabase& db, uint32_t index, const uint8_t* data, uint64_t dataSize,
                     uint64_t maxStreamSize, HostVector<uint8_t>* out, CInflateBudget* budget = nullptr);

}  // namespace nsArchiveUtils
