#include "host/scan_inputs.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <system_error>

#include "host/folder_walker.h"

namespace orvelhost {

namespace fs = std::filesystem;

namespace {

// The name a message found by walker gets under an --out folder.
fs::path relativeName(const ScanInput& input, const CInputWalker& walker) {
  if (input.path == kStdinName) return "stdin.eml";
  if (walker.originIsFolder()) return fs::path(input.path).lexically_relative(walker.origin());
  return fs::path(input.path).filename();
}

// What two targets are compared by: two names of one file are one target.
std::string targetKey(const std::string& target) {
  std::error_code ec;
  fs::path key = fs::weakly_canonical(target, ec);
  if (ec) key = fs::path(target).lexically_normal();
  return key.native();
}

uint64_t keyHash(const std::string& key) { return std::hash<std::string>{}(key); }

constexpr uint64_t kNowhere = UINT64_MAX;

}  // namespace

CTargetWalker::CTargetWalker(const ScanOptions& options)
    : options_(options), walker_(std::make_unique<CInputWalker>(options)) {}

CTargetWalker::~CTargetWalker() = default;

std::string CTargetWalker::targetOf(const ScanInput& input, const CInputWalker& walker) const {
  if (options_.out.empty()) return input.path;
  if (singleTarget_) return options_.out;
  return (fs::path(options_.out) / relativeName(input, walker)).native();
}

bool CTargetWalker::check(std::string& error) {
  if (!checked_) {
    checked_ = true;
    if (walker_->check(refused_)) {
      hasFolder_ = walker_->hasFolder();
      if (options_.write) checkTargets(refused_);
    }
  }
  error = refused_;
  return refused_.empty();
}

bool CTargetWalker::checkTargets(std::string& error) {
  // One walk counts the inputs and hashes their targets (as they would be
  // under an --out folder; a single target has nothing to share).
  std::vector<uint64_t> hashes;
  uint64_t stdinAt = kNowhere;
  {
    CInputWalker walker(options_);
    std::string walkError;
    std::set<std::string> named;
    for (ScanInput input; walker.next(input, walkError); ++count_) {
      if (repeatsAFileNamed(input, walker, named)) {
        --count_;
        continue;
      }
      if (!input.error.empty()) continue;  // nothing is written for it
      if (options_.out.empty() && input.path == kStdinName && stdinAt == kNowhere) stdinAt = count_;
      hashes.push_back(keyHash(targetKey(targetOf(input, walker))));
    }
    if (!walkError.empty()) {
      error = walkError;
      return false;
    }
  }

  std::error_code ec;
  const bool outIsFolder = !options_.out.empty() && fs::is_directory(options_.out, ec);
  const bool outIsFile = !options_.out.empty() && !outIsFolder;
  if (outIsFile && (hasFolder_ || count_ > 1) && fs::exists(options_.out, ec)) {
    error = "--out " + options_.out + " is a file, but several messages are to be written";
    return false;
  }
  singleTarget_ = outIsFile && !hasFolder_ && count_ == 1;

  // Two names of one file (or two inputs of one name under --out) would
  // overwrite each other: inputs whose hashes repeat are compared by name in
  // one more walk, and the first that repeats an earlier one is refused.
  std::sort(hashes.begin(), hashes.end());
  std::vector<uint64_t> repeated;
  for (size_t i = 1; i < hashes.size(); ++i)
    if (hashes[i] == hashes[i - 1] && (repeated.empty() || repeated.back() != hashes[i])) repeated.push_back(hashes[i]);
  hashes = {};
  uint64_t duplicateAt = kNowhere;
  std::string duplicate;
  if (!repeated.empty() && !singleTarget_) {
    CInputWalker walker(options_);
    std::string walkError;
    std::set<std::string> seen;
    std::set<std::string> named;
    uint64_t index = 0;
    for (ScanInput input; walker.next(input, walkError); ++index) {
      if (repeatsAFileNamed(input, walker, named)) {
        --index;
        continue;
      }
      if (!input.error.empty()) continue;
      std::string target = targetOf(input, walker);
      std::string key = targetKey(target);
      if (!std::binary_search(repeated.begin(), repeated.end(), keyHash(key))) continue;
      if (!seen.insert(std::move(key)).second) {
        duplicateAt = index;
        duplicate = std::move(target);
        break;
      }
    }
    if (!walkError.empty()) {
      error = walkError;
      return false;
    }
  }
  if (stdinAt != kNowhere && stdinAt <= duplicateAt) {
    error = "standard input cannot be written back in place: name a file with --out";
    return false;
  }
  if (duplicateAt != kNowhere) {
    error = "two messages would be written to " + duplicate;
    return false;
  }
  return true;
}

bool CTargetWalker::repeatsAFileNamed(const ScanInput& input, const CInputWalker& walker,
                                      std::set<std::string>& named) const {
  // A file named twice is one message: written once, not refused as two.
  if (!options_.write || walker.originIsFolder() || input.path == kStdinName || !input.error.empty()) return false;
  return !named.insert(targetKey(input.path)).second;
}

bool CTargetWalker::next(ScanInput& input, std::string& error) {
  if (!check(error)) return false;
  do {
    if (!walker_->next(input, error)) return false;
  } while (repeatsAFileNamed(input, *walker_, named_));
  if (options_.write && input.error.empty()) {
    input.target = targetOf(input, *walker_);
    if (!options_.out.empty()) {
      const fs::path folder = fs::path(options_.out).parent_path();
      input.base = !singleTarget_ ? options_.out : folder.empty() ? "." : folder.native();
    }
  }
  return true;
}

bool planScan(const ScanOptions& options, ScanPlan& plan, std::string& error) {
  plan = ScanPlan{};
  CTargetWalker walker(options);
  if (!walker.check(error)) return false;
  plan.hasFolder = walker.hasFolder();
  for (ScanInput input; walker.next(input, error);) plan.inputs.push_back(std::move(input));
  return error.empty();
}

bool looksLikeMail(std::string_view head) {
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  if (head.substr(0, 5) == "From ") {
    const size_t end = head.find('\n');
    if (end == std::string_view::npos) return false;
    head.remove_prefix(end + 1);
  }
  size_t i = 0;
  while (i < head.size() && head[i] > ' ' && head[i] < 0x7F && head[i] != ':') ++i;
  // Some writers put blanks between a field's name and its colon.
  size_t colon = i;
  while (colon < head.size() && (head[colon] == ' ' || head[colon] == '\t')) ++colon;
  return i > 0 && colon < head.size() && head[colon] == ':';
}

}  // namespace orvelhost
