// Hostile archives: a few thousand deterministic mutations of a zip and of
// 7z archives (header bytes changed with their CRCs mended, so the parser
// itself meets them; packed bytes changed; cuts) walked end to end. Nothing
// may read or write out of bounds (the sanitizers watch), leak, or allocate
// beyond the caps.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engines/archiveutils/archive.h"
#include "engines/archiveutils/archive_validator.h"
#include "engines/archiveutils/byte_order.h"
#include "support/sevenz_archives.h"
#include "support/test_host.h"
#include "support/zip_builder.h"

using namespace nsArchiveUtils;

namespace {

class ArchiveMutations : public orvel_test::TestHostFixture {
 protected:
  // Opens and walks like the extraction does, members capped at 10 MiB.
  static void walk(const std::string& bytes) {
    std::unique_ptr<CArchive> archive(createArchive(
        "m", reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())));
    if (!archive) return;
    archive->getEntryCount();
    int entries = 0;
    while (archive->isSmallEnough() && archive->isValid() && entries++ < 64) {
      SArchiveEntry* entry = archive->getNextEntry();
      if (!entry) break;
      if (entry->size > CArchiveValidator::kMaxEntrySize) continue;
      std::vector<uint8_t> out(entry->size + 1);
      archive->extractEntry(out.data());
    }
  }

  uint32_t next() { return seed_ = seed_ * 1103515245u + 12345u; }

  void mutateAndWalk(const std::string& original, size_t from, size_t to, int rounds,
                     void (*mend)(std::string&) = nullptr) {
    for (int i = 0; i < rounds; ++i) {
      std::string bytes = original;
      const int changes = 1 + (next() >> 16) % 3;
      for (int c = 0; c < changes; ++c) {
        const size_t at = from + (next() >> 8) % (to - from);
        switch ((next() >> 16) % 3) {
          case 0: bytes[at] = static_cast<char>(next() >> 24); break;
          case 1: bytes[at] = static_cast<char>(bytes[at] ^ (1 << ((next() >> 16) % 8))); break;
          default: bytes[at] = static_cast<char>((next() >> 16) % 2 ? 0xFF : 0x00); break;
        }
      }
      if (mend) mend(bytes);
      walk(bytes);
      if (i % 16 == 0) walk(bytes.substr(0, (next() >> 8) % bytes.size()));
    }
  }

  uint32_t seed_ = 20261227;
};

std::string sample() {
  std::string s;
  for (int i = 0; i < 3000; ++i) s += static_cast<char>(i % 7 == 0 ? 0xE8 : i * 31);
  return s;
}

// The next header's and the start header's CRCs made right again.
void mendSevenZ(std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint64_t offset = le64(p + 12), size = le64(p + 20);
  if (32 + offset + size > bytes.size()) return;
  std::string tail = bytes.substr(12, 16);
  orvel_test::put7z32(tail, orvel_test::crcOf(bytes.substr(32 + offset, size)));
  bytes.replace(12, 20, tail);
  std::string crc;
  orvel_test::put7z32(crc, orvel_test::crcOf(tail));
  bytes.replace(8, 4, crc);
}

TEST_F(ArchiveMutations, Zip) {
  const std::string zip = orvel_test::buildZip(
      {{"a.txt", sample()}, {"b.bin", sample().substr(100), 0}, {"dir/", "", 0, 0x10}, {"c", sample()}});
  mutateAndWalk(zip, 0, zip.size(), 1500);
}

TEST_F(ArchiveMutations, SevenZ) {
  const std::vector<orvel_test::SevenZFile> files = {{"a.txt", sample()}, {"d/", ""}, {"d/b.bin", sample()},
                                                     {"e", ""}};
  for (const char* switches : {"-mhc=off -m0=LZMA", "-mhc=off -mf=BCJ2", "-mhc=off -m0=Copy -ms=off",
                               "-mhc=on -mf=Delta:2"}) {
    SCOPED_TRACE(switches);
    const std::string archive = orvel_test::make7z(files, switches);
    ASSERT_GT(archive.size(), 64u);
    const uint64_t headerAt = 32 + le64(reinterpret_cast<const uint8_t*>(archive.data()) + 12);
    ASSERT_LT(headerAt, archive.size());
    mutateAndWalk(archive, headerAt, archive.size(), 600, &mendSevenZ);  // the header
    mutateAndWalk(archive, 32, headerAt, 200);                          // the packed data
  }
}

}  // namespace
