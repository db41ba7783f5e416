#include "host/scan_inputs.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace orvelhost {

namespace fs = std::filesystem;

namespace {

bool hidden(const fs::path& name) {
  const std::string text = name.filename().native();
  return !text.empty() && text[0] == '.';
}

// Every visible regular file below folder, sorted by path.
bool walkFolder(const fs::path& folder, std::vector<fs::path>& files, std::string& error) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (hidden(it->path())) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) {
    error = "cannot read the folder " + folder.native() + ": " + ec.message();
    return false;
  }
  std::sort(files.begin(), files.end());
  return true;
}

}  // namespace

bool planScan(const ScanOptions& options, ScanPlan& plan, std::string& error) {
  struct Found {
    fs::path path;
    fs::path relative;  // its name under an --out folder
  };
  plan = ScanPlan{};
  std::vector<Found> found;
  bool stdinSeen = false;
  for (const std::string& input : options.inputs) {
    if (input == kStdinName) {
      if (stdinSeen) {
        error = "standard input can be scanned once only";
        return false;
      }
      stdinSeen = true;
      found.push_back({input, "stdin.eml"});
      continue;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(input, ec);
    if (!fs::exists(status) || ec) {
      error = "cannot read " + input + ": " + (fs::exists(status) ? ec.message() : "no such file or directory");
      return false;
    }
    if (fs::is_directory(status)) {
      plan.hasFolder = true;
      std::vector<fs::path> files;
      if (!walkFolder(input, files, error)) return false;
      for (const fs::path& file : files) found.push_back({file, file.lexically_relative(input)});
    } else {
      found.push_back({input, fs::path(input).filename()});
    }
  }

  plan.inputs.reserve(found.size());
  if (!options.write) {
    for (const Found& f : found) plan.inputs.push_back({f.path.native(), {}});
    return true;
  }

  std::error_code ec;
  const bool outIsFolder = !options.out.empty() && fs::is_directory(options.out, ec);
  const bool outIsFile = !options.out.empty() && !outIsFolder;
  if (outIsFile && (plan.hasFolder || found.size() > 1)) {
    if (fs::exists(options.out, ec)) {
      error = "--out " + options.out + " is a file, but several messages are to be written";
      return false;
    }
  }
  const bool singleTarget = outIsFile && !plan.hasFolder && found.size() == 1;
  std::set<fs::path> targets;
  for (const Found& f : found) {
    fs::path target;
    if (options.out.empty()) {
      if (f.path == kStdinName) {
        error = "standard input cannot be written back in place: name a file with --out";
        return false;
      }
      target = f.path;
    } else if (singleTarget) {
      target = options.out;
    } else {
      target = fs::path(options.out) / f.relative;
    }
    // Two names of one file (or two inputs of one name under --out) would
    // overwrite each other.
    fs::path key = fs::weakly_canonical(target, ec);
    if (ec) key = target.lexically_normal();
    if (!targets.insert(key).second) {
      error = "two messages would be written to " + target.native();
      return false;
    }
    plan.inputs.push_back({f.path.native(), target.native()});
  }
  return true;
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
