// The 7z reader on arbitrary bytes: walked as an archive attachment is, and
// opened directly with every member extracted under the caps. The start
// header guards the rest with two CRC-32s that a mutation almost never keeps
// right, so the input is tried as it is and, when its start header names a
// next header inside the data, again with both CRCs made right.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engines/archiveutils/byte_order.h"
#include "engines/archiveutils/sevenz.h"
#include "fuzz_archive.h"

namespace {

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void run(const uint8_t* data, size_t size) {
  orvel_fuzz::walkAsAttachment("fuzz.7z", data, size);
  try {
    nsArchiveUtils::CArchiveValidator budget(orvel_fuzz::kEveryMember);
    nsArchiveUtils::SevenZ archive(ascommon::sstring("fuzz.7z"), data, static_cast<uint32_t>(size), budget.budget());
    orvel_fuzz::walkEveryMember(archive, budget);
  } catch (nsArchiveUtils::EArchiveCodes) {
    // Refused at open.
  }
}

// The input with the next-header and start-header CRCs made right; false
// when its start header cannot be mended.
bool withRightCrcs(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  constexpr size_t kStart = nsArchiveUtils::SevenZ::kStartHeaderSize;
  if (size < kStart) return false;
  const uint64_t offset = nsArchiveUtils::le64(data + 12);
  const uint64_t length = nsArchiveUtils::le64(data + 20);
  if (offset > size - kStart || length > size - kStart - offset) return false;
  out.assign(data, data + size);
  put32(out.data() + 28, nsArchiveUtils::crc32(out.data() + kStart + offset, length));
  put32(out.data() + 8, nsArchiveUtils::crc32(out.data() + 12, 20));
  return std::memcmp(out.data(), data, kStart) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 0xFFFFFFFFu) return 0;
  run(data, size);
  std::vector<uint8_t> mended;
  if (withRightCrcs(data, size, mended)) run(mended.data(), mended.size());
  return 0;
}
