// What orvel-scan works on: the messages named on its command line, the
// files below the folders named there, and where each written message goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/scan_options.h"

namespace orvelhost {

inline constexpr const char* kStdinName = "-";

struct ScanInput {
  std::string path;    // the file, or "-" for standard input
  std::string target;  // where the written message goes; empty when nothing is written
};

struct ScanPlan {
  std::vector<ScanInput> inputs;  // in command-line order, folders walked in name order
  bool hasFolder = false;         // a folder was named: the progress bar is worth showing
};

// Expands the inputs of the options: a folder gives every regular file below
// it whose name (and folders' names) do not start with '.', sorted; a file
// stands for itself; "-" may be given once. With write, each input gets its
// target (see --out in the usage). False with the reason in error for a
// missing input, a second "-", standard input to be written in place, a
// folder named with --out that is a file, or two messages that would be
// written to the same place.
bool planScan(const ScanOptions& options, ScanPlan& plan, std::string& error);

// True when the first bytes of a file read as the start of a mail message: an
// optional mbox "From " line, then a header field ("Name:" with a name of
// printable characters other than ':'). A byte-order mark is allowed before.
bool looksLikeMail(std::string_view head);

}  // namespace orvelhost
