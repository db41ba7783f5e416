// What orvel-scan works on: the messages named on its command line, the
// files below the folders named there, and where each written message goes.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/scan_options.h"

namespace orvelhost {

inline constexpr const char* kStdinName = "-";

struct ScanInput {
  std::string path;    // the file, or "-" for standard input
  std::string target;  // where the written message goes; empty when nothing is written
  std::string error{};  // why the input cannot be read at all (a folder below one named), else empty
  std::string base{};   // the output folder or file's folder target is made in; empty for in place
};

struct ScanPlan {
  std::vector<ScanInput> inputs;  // in command-line order, folders walked in name order
  bool hasFolder = false;         // a folder was named: the progress bar is worth showing
};

class CInputWalker;

// The inputs of the options one at a time, each with its target when
// messages are written (see planScan): what orvel-scan streams. It holds no
// list of inputs: check walks them once more before the scan, keeping 8 bytes
// per written input to find two that share a target, and walks them a third
// time only when two targets' hashes collide.
class CTargetWalker {
 public:
  explicit CTargetWalker(const ScanOptions& options);
  ~CTargetWalker();
  CTargetWalker(const CTargetWalker&) = delete;
  CTargetWalker& operator=(const CTargetWalker&) = delete;

  // planScan's refusals, before anything is read or written. The first call
  // decides; next calls it.
  bool check(std::string& error);
  bool hasFolder() const { return hasFolder_; }
  // How many inputs check found (0 before check, or when nothing is written:
  // then check walks no folder).
  uint64_t count() const { return count_; }

  // The next input and its target; false at the end or on an error (then
  // error is not empty).
  bool next(ScanInput& input, std::string& error);

 private:
  std::string targetOf(const ScanInput& input, const CInputWalker& walker) const;
  // The walk of check when messages are written.
  bool checkTargets(std::string& error);
  // True for a file named on the command line once before (when messages
  // are written), which is then passed over; named holds the ones seen.
  bool repeatsAFileNamed(const ScanInput& input, const CInputWalker& walker, std::set<std::string>& named) const;

  const ScanOptions& options_;
  std::unique_ptr<CInputWalker> walker_;
  bool checked_ = false;
  std::string refused_;
  bool hasFolder_ = false;
  bool singleTarget_ = false;
  uint64_t count_ = 0;
  std::set<std::string> named_;  // the files named on the command line, by targetKey, when written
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
