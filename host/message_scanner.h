// One message through the plug-in, the way a mail engine runs it: an item
// with its two property stores, a stream over the message, the dispatcher's
// analysis verb through the manager, the release of the item, and, when the
// message is to be written, the repacked message with its verdict headers in
// its target.
//
// Threads: one CMessageScanner serves any number of threads at once; each
// scan works on its own item, stores and stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/plugin_host.h"
#include "host/scan_inputs.h"
#include "host/settings_store.h"

class CASettings;
class CAStreamer;

namespace orvelhost {

struct ScanCategory {
  std::string name;  // "malware", "phishing", "extortion", "scam", "marketing", "ndr"
  std::string text;  // what the filter that found it said, often empty
};

struct ScanVerdict {
  std::string file;
  uint64_t bytes = 0;  // size of the message as read
  bool spam = false;
  bool legit = false;
  int32_t score = 0;
  int32_t threshold = 0;
  int32_t level = 0;
  std::vector<ScanCategory> categories;
  std::string hitRules;
  std::string stamp;
  std::string written;  // the file the message was written to, if any
  std::string errors;   // empty when the message was analysed (and written)
};

class CMessageScanner {
 public:
  // The host must be started with an open session; inMemoryLimit is the
  // streamer's limit, applied to standard input here (files are checked by
  // the stream itself).
  CMessageScanner(CPluginHost& host, CAStreamer* streamer, uint64_t session, uint64_t inMemoryLimit);

  // Analyses one message; false with verdict.errors when it could not be
  // read, analysed or written. A message that is not written leaves its
  // target as it was.
  bool scan(const ScanInput& input, ScanVerdict& verdict);

  virtual ~CMessageScanner() = default;

 protected:
  // Called when a written message is about to replace target, just before
  // the target is checked to be the file that was read; tests change it here.
  virtual void aboutToReplace(const std::string& target) { (void)target; }

 private:
  bool readStdin(std::string& bytes, std::string& error);
  // False with the reason for a message of verdict.bytes at or above the limit.
  bool tooLarge(const std::string& path, ScanVerdict& verdict) const;
  bool analyse(CEmlItem& item, ScanVerdict& verdict);
  // One item over a new stream of the source, destroyed before it answers
  // (a file stream of subtype 1 writes the message back then).
  bool analyseStream(const ScanInput& input, void* source, uint64_t size, int32_t subtype, ScanVerdict& verdict);
  bool analyseWritten(const ScanInput& input, const std::string* bytes, ScanVerdict& verdict);

  CPluginHost& host_;
  CAStreamer* streamer_;
  uint64_t session_;
  uint64_t inMemoryLimit_;
};

// The in-memory limit orvel-scan runs the streamer with: real mail with an
// attachment is often larger than the plug-in's own default of 1 MiB.
inline constexpr int32_t kScannerInMemoryLimit = 64 << 20;

// Sets "/eml/streamer/InMemoryMaxSize" (module-wide) to kScannerInMemoryLimit
// unless the settings already give it; call before the plug-in starts.
void setScannerInMemoryLimit(CSettingsStore& settings);

// The streamer's in-memory limit as the settings give it (module-wide value
// of "/eml/streamer/InMemoryMaxSize"; 0 or unset: the default; negative: the
// largest message the packer takes).
uint64_t streamerInMemoryLimit(CASettings& settings);

// One line of JSON without its line break.
std::string verdictJson(const ScanVerdict& verdict);
// The one-line human form without its line break; names as visibleText
// gives them.
std::string verdictLine(const ScanVerdict& verdict);
// A text that keeps to one line and shows what it holds: a backslash and
// the control characters become C escapes (\\, \n, \r, \t, \xHH).
std::string visibleText(const std::string& text);

}  // namespace orvelhost
