// Scans a list of messages on a number of host threads at once.
#pragma once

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

}  // namespace orvelhost
