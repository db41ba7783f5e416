// The messages orvel-scan reads, one at a time and in order, without holding
// the list of them: memory stays the same whatever the number of files.
//
// CFolderWalker gives the visible regular files below a folder in the order
// of their sorted paths (each folder's names in byte order, a subfolder's
// files where its name falls). A name starting with '.' is skipped with
// whatever is below it (so are the temporary files a write leaves after a
// crash, ".orvel-scan-*" and ".orvel-eml-*"); a link to a folder is not followed, a link to a
// regular file counts as a file. Each folder is read in batches of the
// kBatch smallest names not yet given, so a folder of n entries is read
// n / kBatch + 1 times and at most kBatch names per open folder are held.
//
// CInputWalker gives the inputs of a command line in order: "-", each file,
// and the files below each folder.
//
// Threads: an object serves one thread at a time.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/scan_inputs.h"
#include "host/scan_options.h"

namespace orvelhost {

class CFolderWalker {
 public:
  static constexpr size_t kBatch = 4096;

  explicit CFolderWalker(const std::filesystem::path& folder) : CFolderWalker(folder, kBatch) {}

  // The next file below the folder; false at the end, or when the folder
  // given cannot be read (then error is "cannot read the folder F: reason").
  // A folder below it that cannot be read is given in its turn as file, with
  // error naming it the same way; the next call goes on past it.
  bool next(std::filesystem::path& file, std::string& error);

 protected:
  // Batches of another size (at least 1), for tests.
  CFolderWalker(const std::filesystem::path& folder, size_t batch);

 private:
  struct Entry {
    std::string name;
    bool folder;
    bool regular;  // a regular file, or a link to one
  };
  struct Level {
    std::filesystem::path folder;
    std::string last;  // the last name given from it
    bool started = false;
    bool complete = false;  // nothing past the batch
    std::vector<Entry> batch;
    size_t index = 0;
  };
  static Level levelOf(std::filesystem::path folder);
  // Reads the next batch of a level; false on an error.
  bool refill(Level& level, std::string& error);

  size_t batch_;
  std::vector<Level> levels_;
};

class CInputWalker {
 public:
  // The inputs of options; write and out are not looked at.
  explicit CInputWalker(const ScanOptions& options);

  // Refuses, before anything is read, a missing input or a second "-" (the
  // errors of planScan); then hasFolder tells whether a folder was named.
  // The first call decides; next calls it.
  bool check(std::string& error);
  bool hasFolder() const { return hasFolder_; }

  // The next input (target empty); false at the end or when check refuses
  // (then error is not empty). A folder that cannot be read is given as an
  // input whose error says why.
  bool next(ScanInput& input, std::string& error);
  // The command-line input the last one given came from, and whether it is
  // a folder.
  const std::string& origin() const { return inputs_[origin_]; }
  bool originIsFolder() const { return isFolder_[origin_]; }

 private:
  const std::vector<std::string>& inputs_;
  size_t position_ = 0;
  size_t origin_ = 0;
  bool checked_ = false;
  std::string refused_;  // why the inputs were refused, empty when they were not
  bool hasFolder_ = false;
  std::vector<bool> isFolder_;
  std::unique_ptr<CFolderWalker> folder_;
};

}  // namespace orvelhost
