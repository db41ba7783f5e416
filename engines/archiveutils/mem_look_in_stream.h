// A bounded reader over an archive held in memory, in the look / skip /
// read / seek form that archive decoders use. No position ever passes the
// end of the data; a look gives at most 16384 bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nsArchiveUtils {

struct SMemLookInStream {
  static constexpr uint64_t kLookWindow = 16384;

  const uint8_t* current = nullptr;  // start of the look window
  uint64_t windowSize = 0;
  uint64_t position = 0;             // within the window
  const uint8_t* base = nullptr;     // start of the archive
  uint64_t totalSize = 0;

  void init(const uint8_t* data, uint64_t size);
  // 0, or 1 when offset is beyond the data.
  int32_t seek(uint64_t offset);
  // Copies up to *size bytes and advances; *size becomes the number copied.
  int32_t read(void* buffer, size_t* size);
  // Reads exactly size bytes; errorCode when the data ends first.
  int32_t readFully(void* buffer, size_t size, int32_t errorCode);
  // Points at up to *size bytes without advancing; *size becomes their number.
  int32_t look(const uint8_t** buffer, size_t* size);
  // Advances past count bytes; 1 when that would pass the end.
  int32_t skip(uint64_t count);

 private:
  uint64_t left() const { return totalSize - static_cast<uint64_t>(current + position - base); }
};

}  // namespace nsArchiveUtils
