// The regex object of libpattlib.so: one compiled PCRE2 pattern.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "pattlib/iregex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

// What MakeBuffMap hands out: a view of the caller's buffer.
struct SPattBuffMap {
  const char* data;
  uint32_t length;
};

namespace pattlib {

// Bounds of one search (see iregex.h). The match limit caps backtracking
// steps, which is what stops catastrophic patterns; the depth and heap limits
// bound the interpreter's memory when machine code is not available.
inline constexpr uint32_t kMatchLimit = 1000000;
inline constexpr uint32_t kDepthLimit = 100000;
inline constexpr uint32_t kHeapLimitKiB = 16 * 1024;
// The machine-code matcher starts on a small stack; a search that outgrows it
// is run once more on a stack of this size before it counts as no match.
inline constexpr size_t kRetryStackBytes = 1024 * 1024;
// How much of a pattern a limit report quotes.
inline constexpr size_t kReportedPatternBytes = 120;

// The sink of SetTraceSink (null: none).
void setTraceSink(TraceSinkFn sink) noexcept;

class CPcreRegex final : public IRegex {
 public:
  // namedOnly: plain parentheses do not capture (NewFastRegEx).
  explicit CPcreRegex(bool namedOnly) noexcept : namedOnly_(namedOnly) {}
  ~CPcreRegex() override;

  int32_t setPattern(const char* pattern, size_t length, uint32_t flags) noexcept override;
  int32_t captureCount() const noexcept override;
  const char* errorText() const noexcept override { return error_; }
  uint8_t isMatchBuffMap(const SPattBuffMap* map, int32_t options) const noexcept override;
  uint8_t isMatch(const char* text, size_t length, int32_t options) const noexcept override;
  uint8_t matchGroups(const char* text, size_t length, int32_t groupCount, const char* const* groupNames,
                      SRegexGroupMatch* results) const noexcept override;

  bool isCompiledToMachineCode() const noexcept { return jit_; }

 private:
  void release() noexcept;
  int32_t fail(int32_t code, const char* text) noexcept;
  // True when the text matches; match data receives the captures.
  bool search(const char* text, size_t length, pcre2_match_data* matchData) const noexcept;
  int searchOnLargerStack(const unsigned char* subject, size_t length, pcre2_match_data* matchData) const noexcept;
  // The first search of this pattern that stopped at a limit is reported.
  void reportLimit(int rc) const noexcept;
  // Match data with room for every capture of the pattern (null when memory
  // fails), and its release.
  pcre2_match_data* matchData() const noexcept;
  void releaseMatchData(pcre2_match_data* data) const noexcept;

  const bool namedOnly_;
  pcre2_code* code_ = nullptr;
  pcre2_match_context* limits_ = nullptr;  // read-only once set: shared by concurrent searches
  bool jit_ = false;
  uint32_t pairs_ = 1;  // captures + 1
  char error_[256] = "";
  // The head of the pattern, for the limit report.
  char patternHead_[kReportedPatternBytes + 1] = "";
  bool patternCut_ = false;
  mutable std::atomic<bool> limitReported_{false};
};

}  // namespace pattlib
