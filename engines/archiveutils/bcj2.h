// The BCJ2 branch converter of 7z (x86 CALL and JMP targets split into their
// own streams): rebuilds the output from its four input streams, the main
// stream, the CALL targets, the JMP targets and the range-coded selector.
// Every stream is read within its size; the output is written within its
// size. Linear in the output size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nsArchiveUtils {

struct SByteSpan {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// 0 when exactly outSize bytes were rebuilt; 1 when a stream ends first.
int32_t bcj2Decode(const SByteSpan inputs[4], uint8_t* out, size_t outSize);

}  // namespace nsArchiveUtils
