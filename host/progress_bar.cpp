/*
 * Keeps running totals of a scan and shows them as one terminal line, redrawn in place with a
 * carriage return and an erase code. The public methods take the mutex, and draw() and clear()
 * rely on their caller holding it. Redraws are rate-limited, so the bar can lag behind the
 * counters until finish() forces the last state out.
 */
#include "host/progress_bar.h"

#include <cstdio>

namespace orvelhost {

namespace {

constexpr int kWidth = 30;
// A terminal is not redrawn more often than this.
constexpr std::chrono::milliseconds kRedrawEvery{100};
constexpr const char kClearLine[] = "\r\033[K";

}  // namespace

std::string byteText(uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  // 1536 bytes divide once and print as "1.5 KiB"; past TiB the unit stays and the number grows.
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0)
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  else
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

CProgressBar::CProgressBar(std::ostream& out, uint64_t total, bool enabled)
    : out_(out), total_(total), enabled_(enabled) {}

void CProgressBar::advance(uint64_t bytes, bool spam, bool error) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++done_;
  bytes_ += bytes;
  spam_ += spam ? 1 : 0;
  errors_ += error ? 1 : 0;
  draw(false);
}

void CProgressBar::line(std::ostream& stream, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  clear();
  // The text may go to another stream on the same terminal, so the erase code must get there
  // first.
  out_.flush();
  stream << text << '\n';
  if (!enabled_) return;
  stream.flush();
  if (shown_) draw(true);
}

void CProgressBar::finish() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!enabled_) return;
  draw(true);
  out_ << '\n';
  out_.flush();
  shown_ = false;
}

void CProgressBar::clear() {
  if (enabled_ && shown_) out_ << kClearLine;
}

void CProgressBar::draw(bool force) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && shown_ && now - lastDraw_ < kRedrawEvery) return;
  lastDraw_ = now;
  // An empty scan divides by 1 instead of 0. With 45 of 200 done, 45 * 30 / 200 gives 6 marks, and
  // the percentage is 22.
  const uint64_t total = total_ ? total_ : 1;
  const int filled = static_cast<int>(done_ * kWidth / total);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kWidth, '.');
  out_ << kClearLine << '[' << bar << "] " << done_ * 100 / total << "% " << done_ << '/' << total_ << " messages, "
       << byteText(bytes_) << ", " << spam_ << " spam, " << errors_ << (errors_ == 1 ? " error" : " errors");
  out_.flush();
  shown_ = true;
}

}  // namespace orvelhost
