#include "pcre_regex.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace pattlib {

namespace {

constexpr size_t kMaxLength = static_cast<size_t>(std::numeric_limits<int32_t>::max());

std::atomic<TraceSinkFn> gTraceSink{nullptr};

// The searches that stopped at a bound rather than ran to an answer.
bool isLimit(int rc) noexcept {
  return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
         rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY;
}

// Group numbers of the name table entries for name; the table is sorted, so
// duplicates (allowed by (?J) or branch resets) are adjacent.
struct NameEntries {
  const unsigned char* first = nullptr;
  const unsigned char* last = nullptr;
  int entrySize = 0;
};

NameEntries findName(const pcre2_code* code, const char* name) noexcept {
  NameEntries found;
  PCRE2_SPTR first = nullptr;
  PCRE2_SPTR last = nullptr;
  int size = pcre2_substring_nametable_scan(code, reinterpret_cast<PCRE2_SPTR>(name), &first, &last);
  if (size > 0) {
    found.first = first;
    found.last = last;
    found.entrySize = size;
  }
  return found;
}

// Match data of each thread for searches in machine code, kept from one
// search to the next so that a search allocates nothing; grown to the most
// captures the thread searched. A thread's block goes when the thread ends;
// the blocks still held go when the library is unloaded (no thread searches
// then). The lock is taken only for a thread's first search and its end.
// The interpreter keeps its backtracking frames in the match data, up to the
// heap limit, so its searches get their own.
class MatchDataCache {
 public:
  MatchDataCache() noexcept { keyMade_ = pthread_key_create(&key_, &threadEnded) == 0; }
  ~MatchDataCache() {
    if (keyMade_) pthread_key_delete(key_);
    while (blocks_) drop(blocks_);
  }
  MatchDataCache(const MatchDataCache&) = delete;
  MatchDataCache& operator=(const MatchDataCache&) = delete;

  // Null when memory or the key fails.
  pcre2_match_data* get(uint32_t pairs) noexcept {
    if (!keyMade_) return nullptr;
    auto* block = static_cast<Block*>(pthread_getspecific(key_));
    if (!block) {
      block = new (std::nothrow) Block;
      if (!block) return nullptr;
      if (pthread_setspecific(key_, block) != 0) {
        delete block;
        return nullptr;
      }
      std::lock_guard<std::mutex> hold(lock_);
      block->next = blocks_;
      if (blocks_) blocks_->prev = block;
      blocks_ = block;
    }
    if (block->pairs < pairs) {
      pcre2_match_data* grown = pcre2_match_data_create(pairs, nullptr);
      if (!grown) return nullptr;
      pcre2_match_data_free(block->data);
      block->data = grown;
      block->pairs = pairs;
    }
    return block->data;
  }

 private:
  struct Block {
    pcre2_match_data* data = nullptr;
    uint32_t pairs = 0;
    Block* prev = nullptr;
    Block* next = nullptr;
  };

  static void threadEnded(void* block) noexcept;
  // Unlinks and frees a block; the caller holds the lock or is alone.
  void drop(Block* block) noexcept {
    if (block->prev) block->prev->next = block->next;
    else blocks_ = block->next;
    if (block->next) block->next->prev = block->prev;
    pcre2_match_data_free(block->data);
    delete block;
  }

  pthread_key_t key_{};
  bool keyMade_ = false;
  std::mutex lock_;
  Block* blocks_ = nullptr;
};

MatchDataCache gMatchData;

void MatchDataCache::threadEnded(void* block) noexcept {
  std::lock_guard<std::mutex> hold(gMatchData.lock_);
  gMatchData.drop(static_cast<Block*>(block));
}

}  // namespace

// Match data for one search of this pattern: the thread's own for machine
// code (not to be freed), else a new one (to be freed by releaseMatchData).
pcre2_match_data* CPcreRegex::matchData() const noexcept {
  if (jit_) return gMatchData.get(pairs_);
  return pcre2_match_data_create(pairs_, nullptr);
}

void CPcreRegex::releaseMatchData(pcre2_match_data* data) const noexcept {
  if (!jit_) pcre2_match_data_free(data);
}

void setTraceSink(TraceSinkFn sink) noexcept { gTraceSink.store(sink, std::memory_order_release); }

CPcreRegex::~CPcreRegex() { release(); }

void CPcreRegex::release() noexcept {
  pcre2_match_context_free(limits_);
  limits_ = nullptr;
  pcre2_code_free(code_);
  code_ = nullptr;
  jit_ = false;
}

int32_t CPcreRegex::fail(int32_t code, const char* text) noexcept {
  release();
  std::snprintf(error_, sizeof error_, "%s", text);
  return code;
}

int32_t CPcreRegex::setPattern(const char* pattern, size_t length, uint32_t flags) noexcept {
  release();
  error_[0] = '\0';
  patternHead_[0] = '\0';
  patternCut_ = false;
  limitReported_.store(false, std::memory_order_relaxed);
  if (!pattern) return fail(kRegexErrNullPattern, "null pattern");
  if ((flags & ~(kRegexFlagIgnoreCase | kRegexFlagInterpret)) != 0) return fail(kRegexErrInvalidInput, "unknown flags");
  if (length > kMaxLength) return fail(kRegexErrInvalidInput, "pattern too long");

  // UTF mode, tolerant of invalid subjects; \C could split a character, so it
  // is refused. \d \w \s stay ASCII (no PCRE2_UCP).
  uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_NEVER_BACKSLASH_C;
  if (flags & kRegexFlagIgnoreCase) options |= PCRE2_CASELESS;
  if (namedOnly_) options |= PCRE2_NO_AUTO_CAPTURE;

  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), length, options, &errorCode, &errorOffset,
                        nullptr);
  if (!code_) {
    if (errorCode == PCRE2_ERROR_HEAP_FAILED) return fail(kRegexErrMemory, "out of memory");
    PCRE2_UCHAR message[200];
    if (pcre2_get_error_message(errorCode, message, sizeof message) < 0) message[0] = '\0';
    char text[sizeof error_];
    std::snprintf(text, sizeof text, "%s at offset %zu", reinterpret_cast<const char*>(message),
                  static_cast<size_t>(errorOffset));
    return fail(kRegexErrInvalidInput, text);
  }

  limits_ = pcre2_match_context_create(nullptr);
  if (!limits_) return fail(kRegexErrMemory, "out of memory");
  pcre2_set_match_limit(limits_, kMatchLimit);
  pcre2_set_depth_limit(limits_, kDepthLimit);
  pcre2_set_heap_limit(limits_, kHeapLimitKiB);

  const size_t head = length < kReportedPatternBytes ? length : kReportedPatternBytes;
  std::memcpy(patternHead_, pattern, head);
  patternHead_[head] = '\0';
  patternCut_ = head < length;

  // Without machine code (asked for, no JIT on this platform, or no
  // executable memory) the interpreter runs the same pattern under the same
  // limits.
  uint32_t captures = 0;
  if (pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &captures) != 0) captures = 0;
  pairs_ = captures + 1;
  jit_ = (flags & kRegexFlagInterpret) == 0 && pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) == 0;
  return 0;
}

int32_t CPcreRegex::captureCount() const noexcept {
  if (!code_) return -1;
  uint32_t count = 0;
  if (pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &count) != 0) return -1;
  return static_cast<int32_t>(count);
}

int CPcreRegex::searchOnLargerStack(const unsigned char* subject, size_t length,
                                    pcre2_match_data* matchData) const noexcept {
  pcre2_match_context* context = pcre2_match_context_copy(limits_);
  pcre2_jit_stack* stack = pcre2_jit_stack_create(64 * 1024, kRetryStackBytes, nullptr);
  int rc = PCRE2_ERROR_NOMEMORY;
  if (context && stack) {
    pcre2_jit_stack_assign(context, nullptr, stack);
    rc = pcre2_match(code_, subject, length, 0, 0, matchData, context);
  }
  pcre2_jit_stack_free(stack);
  pcre2_match_context_free(context);
  return rc;
}

bool CPcreRegex::search(const char* text, size_t length, pcre2_match_data* matchData) const noexcept {
  if (!code_ || !matchData || length > kMaxLength) return false;
  if (!text) {
    if (length != 0) return false;
    text = "";
  }
  const auto* subject = reinterpret_cast<const unsigned char*>(text);
  int rc = pcre2_match(code_, subject, length, 0, 0, matchData, limits_);
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) rc = searchOnLargerStack(subject, length, matchData);
  // 0 means a match whose captures did not all fit the match data: still a match.
  // Every error (limits, memory) counts as no match.
  if (isLimit(rc)) reportLimit(rc);
  return rc >= 0;
}

void CPcreRegex::reportLimit(int rc) const noexcept {
  TraceSinkFn sink = gTraceSink.load(std::memory_order_acquire);
  if (!sink) return;
  // Once per object and pattern, also when many threads hit it together.
  if (limitReported_.exchange(true, std::memory_order_relaxed)) return;
  PCRE2_UCHAR reason[120];
  if (pcre2_get_error_message(rc, reason, sizeof reason) < 0) reason[0] = '\0';
  char line[sizeof patternHead_ + sizeof reason + 128];
  std::snprintf(line, sizeof line, "WARNING: regex search stopped (%s) and counts as no match; pattern [%s%s]",
                reinterpret_cast<const char*>(reason), patternHead_, patternCut_ ? "..." : "");
  sink(line);
}

uint8_t CPcreRegex::isMatch(const char* text, size_t length, int32_t) const noexcept {
  if (!code_) return 0;
  pcre2_match_data* data = matchData();
  const bool matched = search(text, length, data);
  releaseMatchData(data);
  return matched ? 1 : 0;
}

uint8_t CPcreRegex::isMatchBuffMap(const SPattBuffMap* map, int32_t options) const noexcept {
  if (!map) return 0;
  return isMatch(map->data, map->length, options);
}

uint8_t CPcreRegex::matchGroups(const char* text, size_t length, int32_t groupCount,
                                const char* const* groupNames, SRegexGroupMatch* results) const noexcept {
  if (!code_ || groupCount < 0) return 0;
  if (groupCount > 0 && (!groupNames || !results)) return 0;

  pcre2_match_data* data = matchData();
  if (!search(text, length, data)) {
    releaseMatchData(data);
    return 0;
  }
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  const uint32_t pairs = pairs_;  // the thread's match data may have more

  for (int32_t i = 0; i < groupCount; ++i) {
    results[i].start = nullptr;
    results[i].length = 0;
    if (!groupNames[i]) continue;
    NameEntries entries = findName(code_, groupNames[i]);
    if (!entries.first) continue;
    // The first group of that name that took part in the match.
    for (const unsigned char* entry = entries.first; entry <= entries.last; entry += entries.entrySize) {
      const uint32_t group = (static_cast<uint32_t>(entry[0]) << 8) | entry[1];
      if (group >= pairs) continue;
      const PCRE2_SIZE begin = ovector[2 * group];
      const PCRE2_SIZE end = ovector[2 * group + 1];
      if (begin == PCRE2_UNSET || end == PCRE2_UNSET || end < begin) continue;
      // Offsets lie within the text, so this is null only for a null empty text.
      results[i].start = text ? text + begin : nullptr;
      results[i].length = static_cast<int32_t>(end - begin);
      break;
    }
  }
  releaseMatchData(data);
  return 1;
}

}  // namespace pattlib
