#include "host/scan_inputs.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "host/folder_walker.h"

namespace orvelhost {

namespace fs = std::filesystem;

bool planScan(const ScanOptions& options, ScanPlan& plan, std::string& error) {
  struct Found {
    fs::path path;
    fs::path relative;  // its name under an --out folder
  };
  plan = ScanPlan{};
  std::vector<Found> found;
  CInputWalker walker(options);
  if (!walker.check(error)) return false;
  plan.hasFolder = walker.hasFolder();
  std::string walkError;
  for (ScanInput input; walker.next(input, walkError);) {
    fs::path relative = input.path == kStdinName    ? fs::path("stdin.eml")
                        : walker.originIsFolder() ? fs::path(input.path).lexically_relative(walker.origin())
                                                  : fs::path(input.path).filename();
    found.push_back({input.path, std::move(relative)});
  }
  if (!walkError.empty()) {
    error = walkError;
    return false;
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
