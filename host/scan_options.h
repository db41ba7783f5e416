// The command line of orvel-scan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvelhost {

struct ScanOptions {
  enum class Progress { Auto, On, Off };

  std::string settingsFile;              // --settings FILE
  std::vector<std::string> assignments;  // --set KEY=VALUE, in order
  std::vector<std::string> inputs;       // files, folders, "-" for standard input
  bool json = false;                     // --json
  int32_t trace = 0;                     // --trace LEVEL (0..4)
  bool write = false;                    // --write, or implied by --out
  std::string out;                       // --out PATH: where written messages go
  uint32_t jobs = 1;                     // --jobs N
  Progress progress = Progress::Auto;    // --progress / --no-progress
  bool help = false;                     // --help: nothing else is done
};

extern const char kScanUsage[];

// Reads the arguments (without the program name). False with the reason in
// error for an unknown option, a missing or bad value, or no input.
bool parseScanOptions(const std::vector<std::string>& args, ScanOptions& options, std::string& error);

}  // namespace orvelhost
