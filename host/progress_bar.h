// A one-line progress bar on standard error for long scans: messages done of
// all, bytes read, spam and errors so far. Lines printed while it shows (on
// standard output or error, which may share the terminal) go through line(),
// which clears the bar first and draws it again after.
//
// Threads: every call may come from any thread; calls are serialised.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

namespace orvelhost {

class CProgressBar {
 public:
  // A disabled bar draws nothing; line() then just writes the line.
  CProgressBar(std::ostream& out, uint64_t total, bool enabled);

  // One message done.
  void advance(uint64_t bytes, bool spam, bool error);
  // Writes one line of text (with its line break) to stream, above the bar.
  void line(std::ostream& stream, const std::string& text);
  // The last state of the bar and a line break.
  void finish();

 private:
  void draw(bool force);
  void clear();

  std::mutex mutex_;
  std::ostream& out_;
  const uint64_t total_;
  const bool enabled_;
  bool shown_ = false;
  uint64_t done_ = 0;
  uint64_t bytes_ = 0;
  uint64_t spam_ = 0;
  uint64_t errors_ = 0;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// "12.3 MiB", "512 B".
std::string byteText(uint64_t bytes);

}  // namespace orvelhost
