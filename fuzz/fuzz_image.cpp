// The image library (libasscanlo.so through the plug-in's binding) on any
// bytes: the header alone, then the full analysis with every answer read
// back, and the descriptor compared with itself.
#include <cstdint>

#include "engines/libscanlo/libscanlo.h"
#include "fuzz_support.h"

namespace {

CLibScanlo* library() {
  static CLibScanlo* const l = [] {
    auto* made = new CLibScanlo();
    made->LibSetup(orvel_fuzz::libraryPath("libasscanlo.so").c_str(), nullptr);
    return made;
  }();
  return l;
}

}  // namespace

// Loads the libraries before the first input, so their coverage counts
// from the start.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  library();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CLibScanlo* lib = library();
  if (size > ASSCANLO_MAX_INPUT) return 0;
  const auto length = static_cast<uint32_t>(size);
  for (const uint32_t flags : {0u, ASSCANLO_INFO_ALL}) {
    void* info = lib->GetImageInfo(data, length, flags);
    if (!info) continue;
    uint64_t hash = 0;
    lib->GetImageHash(info, &hash);
    char text[ASSCANLO_DESCRIPTOR_SIZE + 16];
    int32_t textLength = sizeof text;
    lib->GetImageType(info, text, &textLength);
    uint32_t width = 0, height = 0;
    lib->GetImageSize(info, &width, &height);
    textLength = sizeof text;
    uint64_t descriptorHash = 0;
    if (lib->GetImageDescEx(info, text, &textLength, &descriptorHash) == ASSCANLO_OK)
      lib->DescriptorDif(text, textLength, text, textLength);
    lib->DelImageInfo(info);
  }
  return 0;
}
