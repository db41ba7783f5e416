/*
 * Turns the argument list into a ScanOptions in one pass from left to right. Each option is stored
 * as it is met, so the last of a repeated one wins, while --set values and inputs pile up in
 * order. What depends on the whole line, such as --out implying --write or the need for an input,
 * is settled after the loop. A false return can leave options partly filled, so the caller has to
 * stop there.
 */
#include "host/scan_options.h"

#include <charconv>

namespace orvelhost {

// The ranges and defaults in this text are typed by hand: they repeat the checks in
// parseScanOptions and the initial values in ScanOptions, and have to change with them.
const char kScanUsage[] =
    "usage: orvel-scan [options] FILE|DIR...\n"
    "  Analyses each message FILE (- for standard input) and every file below each DIR\n"
    "  (names starting with '.' are skipped) and prints one verdict per message.\n"
    "options:\n"
    "  --settings FILE   load settings from FILE\n"
    "  --set KEY=VALUE   set one setting (repeatable, applied after --settings)\n"
    "  --json            one JSON object per message\n"
    "  --write           write each message back with its verdict headers, in place\n"
    "  --out PATH        with --write: write to PATH instead (a file for a single message,\n"
    "                    else a folder that receives the messages under their own names)\n"
    "  --jobs N          scan on N threads at once (1 to 256, default 1)\n"
    "  --progress        show a progress bar on standard error (default: for folders on a terminal)\n"
    "  --no-progress     never show it\n"
    "  --trace LEVEL     trace lines to standard error (0 none, the default ... 4 everything)\n"
    "  --help            this text\n"
    "exit status: 0 all legit, 1 a message is spam, 2 errors\n";

namespace {

bool parseNumber(const std::string& text, uint32_t low, uint32_t high, uint32_t& out) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars takes no sign or leading blank for an unsigned type and reports overflow in ec; ptr
  // short of end means trailing characters. So "-1", "4x" and "5000000000" all fail, and out keeps
  // its old value.
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) return false;
  out = value;
  return true;
}

}  // namespace

bool parseScanOptions(const std::vector<std::string>& args, ScanOptions& options, std::string& error) {
  bool outGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      // Moving i past the value keeps the loop from reading it as an option: in "--out --json" the
      // path is "--json".
      into = args[++i];
      return true;
    };
    std::string text;
    if (arg == "--help" || arg == "-h") {
      // Help ends the parse at once: later arguments go unchecked and no input is needed.
      options.help = true;
      return true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--write") {
      options.write = true;
    } else if (arg == "--progress") {
      options.progress = ScanOptions::Progress::On;
    } else if (arg == "--no-progress") {
      options.progress = ScanOptions::Progress::Off;
    } else if (arg == "--settings") {
      if (!value(options.settingsFile)) return false;
    } else if (arg == "--set") {
      if (!value(text)) return false;
      options.assignments.push_back(text);
    } else if (arg == "--out") {
      if (!value(options.out)) return false;
      if (options.out.empty()) {
        error = "--out wants a path";
        return false;
      }
      outGiven = true;
    } else if (arg == "--trace") {
      uint32_t level = 0;
      if (!value(text)) return false;
      if (!parseNumber(text, 0, 4, level)) {
        error = "--trace wants a level from 0 to 4, not '" + text + "'";
        return false;
      }
      options.trace = static_cast<int32_t>(level);
    } else if (arg == "--jobs" || arg == "-j") {
      if (!value(text)) return false;
      if (!parseNumber(text, 1, 256, options.jobs)) {
        error = "--jobs wants a number of threads from 1 to 256, not '" + text + "'";
        return false;
      }
    } else if (arg == "--") {
      options.inputs.insert(options.inputs.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      // A lone "-" is too short for this test and lands among the inputs as standard input.
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    } else {
      options.inputs.push_back(arg);
    }
  }
  if (outGiven) options.write = true;
  if (options.inputs.empty()) {
    error = "no message to scan";
    return false;
  }
  return true;
}

}  // namespace orvelhost
