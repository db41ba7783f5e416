// The zip reader on arbitrary bytes: walked as an archive attachment is
// (sniffed, members extracted, nested archives walked), and opened directly
// (data in front of the zip included) with every member extracted under the
// caps, then every central header found in turn and by the first one's name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engines/archiveutils/zip.h"
#include "fuzz_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 0xFFFFFFFFu) return 0;
  orvel_fuzz::walkAsAttachment("fuzz.zip", data, size);
  try {
    nsArchiveUtils::CArchiveValidator budget(orvel_fuzz::kEveryMember);
    nsArchiveUtils::Zip zip(ascommon::sstring("fuzz.zip"), data, static_cast<uint32_t>(size), budget.budget());
    orvel_fuzz::walkEveryMember(zip, budget);
    nsArchiveUtils::SZipEntry entry;
    for (bool first = true; zip.findEntry(&entry, first, nullptr) == 0; first = false) {
    }
    if (zip.findEntry(&entry, true, nullptr) == 0) {
      const std::string name(entry.name, entry.nameLength);
      zip.findEntry(&entry, true, name.c_str());
    }
  } catch (nsArchiveUtils::EArchiveCodes) {
    // Refused at open.
  }
  return 0;
}
