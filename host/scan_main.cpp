// orvel-scan: runs messages through the plug-in the way a mail engine would
// and prints one verdict per message.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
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
  std::cerr << "orvel-scan: " << orvelhost::visibleText(error) << '\n';
  return 2;
}

// The first failure to write the results to standard output: a full disk
// or a closed pipe is an error of the run, not a verdict.
class OutputCheck {
 public:
  // After a write or flush of standard output.
  void check() {
    if (failed_ || (std::cout && std::ferror(stdout) == 0)) return;
    failed_ = true;
    reason_ = errno;
  }
  // Flushes what is left and answers whether everything was written.
  bool finish(std::string& error) {
    errno = 0;
    std::cout.flush();
    if (std::fflush(stdout) != 0 && errno == 0) errno = EIO;
    check();
    if (!failed_) return true;
    error = "cannot write the results to standard output: " +
            std::error_code(reason_ ? reason_ : EIO, std::generic_category()).message();
    return false;
  }

 private:
  bool failed_ = false;
  int reason_ = 0;
};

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
  // A lost write to a closed pipe shows as an error, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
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
  const uint64_t inMemoryLimit = orvelhost::streamerInMemoryLimit(settings);
  // The modules have read their settings: a value none asked for is most
  // often a misspelt key, and a number that is none is refused.
  const std::string refused = settings.refusedNumber();
  if (!refused.empty()) {
    host.release();
    return fail(refused);
  }
  for (const std::string& unread : settings.unreadValues()) std::cerr << "orvel-scan: warning: " << unread << '\n';

  const bool progressShown =
      options.progress == orvelhost::ScanOptions::Progress::On ||
      (options.progress == orvelhost::ScanOptions::Progress::Auto && hasFolder && isatty(STDERR_FILENO));
  orvelhost::CProgressBar progress(std::cerr, options.write ? walker.count() : progressShown ? countInputs(options) : 0,
                                   progressShown);
  orvelhost::CMessageScanner scanner(host, streamer, kSession, inMemoryLimit);
  OutputCheck output;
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
          progress.line(std::cerr, "orvel-scan: " + orvelhost::visibleText(verdict.errors));
          if (options.json) progress.line(std::cout, orvelhost::verdictJson(verdict));
          output.check();
          return;
        }
        anySpam = anySpam || verdict.spam;
        progress.line(std::cout, options.json ? orvelhost::verdictJson(verdict) : orvelhost::verdictLine(verdict));
        output.check();
      },
      [&](const orvelhost::ScanVerdict& verdict, bool analysed) {
        progress.advance(verdict.bytes, analysed && verdict.spam, !analysed);
      });
  if (!walkError.empty()) {
    anyError = true;
    progress.line(std::cerr, "orvel-scan: " + orvelhost::visibleText(walkError));
  }
  progress.finish();
  std::string outputError;
  if (!output.finish(outputError)) {
    anyError = true;
    std::cerr << "orvel-scan: " << outputError << '\n';
  }
  // A setting read only while messages were analysed is checked too.
  const std::string refusedLate = settings.refusedNumber();
  if (!refusedLate.empty()) {
    anyError = true;
    std::cerr << "orvel-scan: " << refusedLate << '\n';
  }
  host.release();
  return anyError ? 2 : anySpam ? 1 : 0;
}
