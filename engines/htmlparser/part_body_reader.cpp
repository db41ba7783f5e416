#include "engines/htmlparser/part_body_reader.h"

#include <cstring>

#include "common/host_alloc.h"
#include "common/stowkit_api.h"

namespace nsEmlComponents {

int32_t readDecodedBody(IMimeEntity* node, char** buffer, uint32_t* size, uint32_t* copied) {
  *buffer = nullptr;
  *size = 0;
  *copied = 0;
  const int32_t answer = node->GetBody(nullptr, 0, stowkit::kBodyDecoded);
  if (answer < 0) return -1;
  const size_t bytes = static_cast<size_t>(answer);
  char* block = static_cast<char*>(ascommon::hostAllocNoThrow(bytes + 1));
  if (!block) return -2;
  int32_t written = answer > 0 ? node->GetBody(block, static_cast<uint32_t>(answer), stowkit::kBodyDecoded) : 0;
  if (written < 0) written = 0;
  if (written > answer) written = answer;
  // Only what the node did not write is zeroed: the bytes it wrote are kept
  // and the rest reads as zeros, whatever it wrote past its answer.
  std::memset(block + written, 0, bytes + 1 - static_cast<size_t>(written));
  *buffer = block;
  *size = static_cast<uint32_t>(answer);
  *copied = static_cast<uint32_t>(written);
  return 0;
}

}  // namespace nsEmlComponents
