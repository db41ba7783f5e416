/*
 * Serves bytes straight from the archive memory through a window that look opens and read or skip
 * uses up. The real position is current + position, and left() measures from there, so every
 * change of current must reset or account for position.
 */
#include "engines/archiveutils/mem_look_in_stream.h"

#include <algorithm>
#include <cstring>

namespace nsArchiveUtils {

void SMemLookInStream::init(const uint8_t* data, uint64_t size) {
  current = base = data;
  windowSize = 0;
  position = 0;
  // Null data counts as empty, so left() is 0 and nothing is dereferenced.
  totalSize = data ? size : 0;
}

int32_t SMemLookInStream::seek(uint64_t offset) {
  if (offset > totalSize) return 1;
  current = base + offset;
  windowSize = 0;
  position = 0;
  return 0;
}

int32_t SMemLookInStream::look(const uint8_t** buffer, size_t* size) {
  // A new window opens once the old one is used up; until then a larger request gets just the rest
  // of it.
  if (position == windowSize && *size > 0) {
    current += position;
    position = 0;
    windowSize = std::min<uint64_t>({*size, kLookWindow, left()});
  }
  *size = static_cast<size_t>(std::min<uint64_t>(*size, windowSize - position));
  *buffer = current + position;
  return 0;
}

int32_t SMemLookInStream::skip(uint64_t count) {
  if (count > left()) return 1;
  current += position + count;
  position = 0;
  windowSize = 0;
  return 0;
}

int32_t SMemLookInStream::read(void* buffer, size_t* size) {
  uint64_t n;
  // Stops at the window's end: after a look of 100 bytes, a read of 200 gives 100, which is why
  // readFully loops.
  if (position < windowSize) {
    n = std::min<uint64_t>(*size, windowSize - position);
    std::memcpy(buffer, current + position, static_cast<size_t>(n));
    position += n;
  } else {
    n = std::min<uint64_t>(*size, left());
    if (n > 0) std::memcpy(buffer, current + position, static_cast<size_t>(n));
    current += position + n;
    position = windowSize = 0;
  }
  *size = static_cast<size_t>(n);
  return 0;
}

int32_t SMemLookInStream::readFully(void* buffer, size_t size, int32_t errorCode) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    size_t n = size;
    read(out, &n);
    if (n == 0) return errorCode;
    out += n;
    size -= n;
  }
  return 0;
}

}  // namespace nsArchiveUtils
