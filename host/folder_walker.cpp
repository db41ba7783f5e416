#include "host/folder_walker.h"

#include <algorithm>
#include <queue>
#include <string_view>
#include <system_error>

namespace orvelhost {

namespace fs = std::filesystem;

CFolderWalker::Level CFolderWalker::levelOf(fs::path folder) {
  Level level;
  level.folder = std::move(folder);
  return level;
}

CFolderWalker::CFolderWalker(const fs::path& folder, size_t batch) : batch_(batch ? batch : 1) {
  levels_.push_back(levelOf(folder));
}

bool CFolderWalker::refill(Level& level, std::string& error) {
  // The batch_ smallest names after the last one given, kept in a heap whose
  // top is the largest of them.
  const auto byName = [](const Entry& a, const Entry& b) { return a.name < b.name; };
  std::priority_queue<Entry, std::vector<Entry>, decltype(byName)> smallest(byName);
  size_t candidates = 0;
  std::error_code ec;
  fs::directory_iterator it(level.folder, fs::directory_options::none, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // The name is looked at in place: most entries of a pass are passed over.
    const std::string& full = it->path().native();
    const size_t cut = full.rfind('/') + 1;  // 0 without a separator
    const std::string_view name(full.data() + cut, full.size() - cut);
    if (name.empty() || name[0] == '.') continue;
    if (level.started && name <= level.last) continue;
    ++candidates;
    if (smallest.size() == batch_) {
      if (name >= smallest.top().name) continue;
      smallest.pop();
    }
    // The entry's type comes with its name; only a link (or a file system
    // that does not give types) costs a look at the file.
    std::error_code typeError;
    const bool folder = !it->is_symlink(typeError) && it->is_directory(typeError);
    const bool regular = !folder && it->is_regular_file(typeError);
    smallest.push(Entry{std::string(name), folder, regular});
  }
  if (ec) {
    error = "cannot read the folder " + level.folder.native() + ": " + ec.message();
    return false;
  }
  level.batch.clear();
  level.batch.reserve(smallest.size());
  for (; !smallest.empty(); smallest.pop()) level.batch.push_back(smallest.top());
  std::reverse(level.batch.begin(), level.batch.end());
  level.index = 0;
  level.complete = candidates <= batch_;
  return true;
}

bool CFolderWalker::next(fs::path& file, std::string& error) {
  error.clear();
  while (!levels_.empty()) {
    Level& level = levels_.back();
    if (level.index == level.batch.size()) {
      if (!level.complete) {
        if (!refill(level, error)) {
          // The top folder unread ends the walk; one below is given in its
          // turn with the error, and the walk goes on past it.
          if (levels_.size() == 1) {
            levels_.clear();
            return false;
          }
          file = level.folder;
          levels_.pop_back();
          return true;
        }
        if (!level.batch.empty()) continue;
      }
      levels_.pop_back();
      continue;
    }
    const Entry& entry = level.batch[level.index++];
    level.last = entry.name;
    level.started = true;
    fs::path path = level.folder / entry.name;
    if (entry.folder) {
      levels_.push_back(levelOf(std::move(path)));
      continue;
    }
    if (entry.regular) {
      file = std::move(path);
      return true;
    }
  }
  return false;
}

CInputWalker::CInputWalker(const ScanOptions& options) : inputs_(options.inputs) {}

bool CInputWalker::check(std::string& error) {
  if (!checked_) {
    checked_ = true;
    bool stdinSeen = false;
    isFolder_.assign(inputs_.size(), false);
    for (size_t i = 0; i < inputs_.size() && refused_.empty(); ++i) {
      const std::string& input = inputs_[i];
      if (input == kStdinName) {
        if (stdinSeen) refused_ = "standard input can be scanned once only";
        stdinSeen = true;
        continue;
      }
      std::error_code ec;
      const fs::file_status status = fs::status(input, ec);
      if (!fs::exists(status) || ec) {
        // A link that leads nowhere is missing; a loop of links says so.
        const bool missing = status.type() == fs::file_type::not_found;
        refused_ = "cannot read " + input + ": " + (missing || !ec ? "no such file or directory" : ec.message());
        continue;
      }
      isFolder_[i] = fs::is_directory(status);
      hasFolder_ = hasFolder_ || isFolder_[i];
    }
  }
  if (!refused_.empty()) error = refused_;
  return refused_.empty();
}

bool CInputWalker::next(ScanInput& input, std::string& error) {
  if (!check(error)) return false;
  while (position_ < inputs_.size()) {
    origin_ = position_;
    if (!isFolder_[position_]) {
      input = ScanInput{inputs_[position_++], {}};
      return true;
    }
    if (!folder_) folder_ = std::make_unique<CFolderWalker>(inputs_[position_]);
    std::string walkError;
    fs::path file;
    // A folder that cannot be read is an input that failed: reported in its
    // turn, and the other inputs go on.
    if (folder_->next(file, walkError)) {
      input = ScanInput{file.native(), {}, walkError, {}};
      return true;
    }
    const std::string folder = inputs_[position_];
    folder_.reset();
    ++position_;
    if (!walkError.empty()) {
      input = ScanInput{folder, {}, walkError, {}};
      return true;
    }
  }
  return false;
}

}  // namespace orvelhost
