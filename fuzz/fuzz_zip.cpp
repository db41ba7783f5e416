// The zip reader on arbitrary bytes: walked as an archive attachment is
// (sniffed, members extracted, nested archives walked), and opened directly
// (data in front of the zip included) with every member extracted under the
// caps.
#include <cstddef>
#include <cstdint>

#include "engines/archiveutils/zip.h"
#include "fuzz_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 0xFFFFFFFFu) return 0;
  orvel_fuzz::walkAsAttachment("fuzz.zip", data, size);
  try {
    nsArchiveUtils::CArchiveValidator budget(orvel_fuzz::kEveryMember);
    nsArchiveUtils::Zip zip(ascommon::sstring("fuzz.zip"), data, static_cast<uint32_t>(size), budget.budget());
    orvel_fuzz::walkEveryMember(zip, budget);
  } catch (nsArchiveUtils::EArchiveCodes) {
    // Refused at open.
  }
  return 0;
}
