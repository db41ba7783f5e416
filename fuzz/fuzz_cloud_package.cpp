// The cloud package unpacker on arbitrary bytes: as a checksummed set, and
// (past the checksum) as one package's fields; whatever unpacks is packed and
// written as text again.
#include <cstddef>
#include <cstdint>

#include "engines/clouddata/cloudpackage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nsCloud::CloudPackageSet set;
  if (nsCloud::unpackPackageSet(set, data, size) == 0) {
    uint8_t* buffer = nullptr;
    uint64_t length = 0;
    nsCloud::packPackageSet(set, &buffer, &length);
    nsCloud::freePackedBuffer(buffer);
  }
  nsCloud::CloudPackage package;
  if (nsCloud::unpackPackage(package, data, size) == 0) {
    ascommon::sstring text;
    uint64_t textLength = 0;
    nsCloud::packageToText(package, text, &textLength);
  }
  nsCloud::SFramedTexts texts;
  nsCloud::readFramedTexts(data, size, &texts);
  return 0;
}
