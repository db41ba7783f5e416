// Scans a stream of messages on a number of host threads at once, with
// results reported in input order through a bounded window: a thread takes a
// new input only while fewer than window inputs are taken but not yet
// reported, so memory stays the same whatever the number of inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "host/message_scanner.h"
#include "host/scan_pool.h"

namespace orvelhost {

// The next input; false at the end. Called by one thread at a time.
using ScanSource = std::function<bool(ScanInput& input)>;

// Pending results per thread: enough to keep every thread busy while one
// slow message holds up the report of the ones after it.
inline constexpr size_t kWindowPerThread = 16;

// Runs every input of source through the scanner on jobs threads (the
// calling thread alone for one) and answers how many were analysed. report
// and done as for scanAll.
size_t scanStream(CMessageScanner& scanner, const ScanSource& source, uint32_t jobs, const ScanReport& report,
                  const ScanDone& done = {});

}  // namespace orvelhost
