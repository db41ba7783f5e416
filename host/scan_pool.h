// Scans a list or a stream of messages on a number of host threads at once,
// verdicts reported in input order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "host/message_scanner.h"

namespace orvelhost {

// Called once per message, in the order of the inputs (never two at once),
// with the message's index, whether it was analysed, and its verdict.
using ScanReport = std::function<void(size_t index, bool analysed, const ScanVerdict& verdict)>;
// Called once per message as soon as it is done, in any order (never two at once).
using ScanDone = std::function<void(const ScanVerdict& verdict, bool analysed)>;

// Runs every input through the scanner on min(jobs, inputs) threads (the
// calling thread alone for one) and answers how many were analysed.
size_t scanAll(CMessageScanner& scanner, const std::vector<ScanInput>& inputs, uint32_t jobs, const ScanReport& report,
               const ScanDone& done = {});

// The next input; false at the end. Called by one thread at a time.
using ScanSource = std::function<bool(ScanInput& input)>;

// Pending verdicts per thread: enough to keep every thread busy while one
// slow message holds up the report of the ones after it.
inline constexpr size_t kWindowPerThread = 16;

// The same over a stream of inputs, on jobs threads: a thread takes a new
// input only while fewer than kWindowPerThread * jobs are taken and not yet
// reported, so memory stays the same whatever the number of inputs.
size_t scanStream(CMessageScanner& scanner, const ScanSource& source, uint32_t jobs, const ScanReport& report,
                  const ScanDone& done = {});

}  // namespace orvelhost
