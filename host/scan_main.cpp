// orvel-scan: runs messages through the plug-in the way a mail engine would
// and prints one verdict per message.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/module_base.h"
#include "common/platform.h"
#include "host/folder_walker.h"
#include "host/message_scanner.h"
#include "host/plugin_host.h"
#include "host/process_memory.h"
#include "host/progress_bar.h"
#include "host/scan_inputs.h"
#include "host/scan_options.h"
#include "host/scan_pool.h"
#include "host/settings_store.h"

namespace {

constexpr uint64_t kSession = 1;
// The folder of the running executable (the object this code is linked
// into), empty when it cannot be told.
std::filesystem::path executableFolder() {
  static const char anchor = 0;
  char folder[4096];
  if (!ascommon::platform::moduleFolderOf(&anchor, folder, sizeof folder)) return {};
  return folder;
}

// How many inputs a streamed scan will read (for the progress bar): one
// walk more, holding no more than the walk itself.
uint64_t countInputs(const orvelhost::ScanOptions& options) {
  orvelhost::CInputWalker walker(options);
  std::string error;
  uint64_t count = 0;
  for (orvelhost::ScanInput input; walker.next(input, error);) ++count;
  return count;
}

int fail(const std::string& error) {
  std::cerr << "orvel-scan: " << error << '\n';
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  orvelhost::ScanOptions options;
  std::string error;
  if (!orvelhost::parseScanOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::cerr << "orvel-scan: " << error << '\n' << orvelhost::kScanUsage;
    return 2;
  }
  if (options.help) {
    std::cout << orvelhost::kScanUsage;
    return 0;
  }
  // Quiet unless asked: the modules trace their set-up at level 1.
  orvelhost::setTraceLevel(options.trace);
  orvelhost::keepFreedHeapMemory();

  orvelhost::CSettingsStore settings;
  if (!options.settingsFile.empty() && !settings.loadFile(options.settingsFile, error)) return fail(error);
  for (const std::string& assignment : options.assignments)
    if (!settings.assign(assignment, error)) return fail(error);
  orvelhost::setScannerInMemoryLimit(settings);

  // Inputs are walked as they are scanned; messages to be written are
  // checked first, so that no two go to one place.
  orvelhost::CTargetWalker walker(options);
  if (!walker.check(error)) return fail(error);
  const bool hasFolder = walker.hasFolder();

  orvelhost::CPluginHost host;
  const std::string plugin = (executableFolder() / "liborvelthin.so").native();
  if (!host.load(plugin, error) || !host.start(&settings, error) || !host.openSession(kSession, error))
    return fail(error);
  auto* streamer = static_cast<CAStreamer*>(host.findModule("Eml Streamer"));
  if (!streamer) return fail("the plug-in has no streamer");

  const bool progressShown =
      options.progress == orvelhost::ScanOptions::Progress::On ||
      (options.progress == orvelhost::ScanOptions::Progress::Auto && hasFolder && isatty(STDERR_FILENO));
  orvelhost::CProgressBar progress(std::cerr, options.write ? walker.count() : progressShown ? countInputs(options) : 0,
                                   progressShown);
  orvelhost::CMessageScanner scanner(host, streamer, kSession, orvelhost::streamerInMemoryLimit(settings));
  bool anySpam = false;
  bool anyError = false;
  std::string walkError;
  orvelhost::scanStream(
      scanner,
      [&](orvelhost::ScanInput& input) { return walker.next(input, walkError); },
      options.jobs,
      [&](size_t, bool analysed, const orvelhost::ScanVerdict& verdict) {
        if (!analysed) {
          anyError = true;
          progress.line(std::cerr, "orvel-scan: " + verdict.errors);
          if (options.json) progress.line(std::cout, orvelhost::verdictJson(verdict));
          return;
        }
        anySpam = anySpam || verdict.spam;
        progress.line(std::cout, options.json ? orvelhost::verdictJson(verdict) : orvelhost::verdictLine(verdict));
      },
      [&](const orvelhost::ScanVerdict& verdict, bool analysed) {
        progress.advance(verdict.bytes, analysed && verdict.spam, !analysed);
      });
  if (!walkError.empty()) {
    anyError = true;
    progress.line(std::cerr, "orvel-scan: " + walkError);
  }
  progress.finish();
  std::cout.flush();
  host.release();
  return anyError ? 2 : anySpam ? 1 : 0;
}
