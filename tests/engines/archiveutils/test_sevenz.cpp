// The 7z reader over archives made by 7zz at test time (every coder the
// reader knows, solid and not, plain and compressed headers, names, empty
// files, folders, encryption) and archives written byte by byte for the
// refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engines/archiveutils/archive.h"
#include "engines/archiveutils/mem_look_in_stream.h"
#include "engines/archiveutils/sevenz.h"
#include "support/sevenz_archives.h"
#include "support/test_host.h"

using namespace nsArchiveUtils;
using orvel_test::make7z;
using orvel_test::SevenZFile;

namespace {

using SevenZTest = orvel_test::TestHostFixture;

// Builds 7z archives in memory, opens them through open(), which turns the constructor's exception
// into a null pointer and a code, and reads them back through walk(), which gathers result and
// bytes by file name. Refusals come at two points: damaged headers stop the constructor, while
// damaged, encrypted or oversized file data leaves an object whose isValid() is false and whose
// getStatus() tells why. isValid() already decodes the first block, so it comes before the entries
// are walked. Several tests count or limit allocations through host(), so that a check made too
// late shows.
const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Code-like bytes: many CALL and JMP opcodes with near targets, so the
// branch filters have work to do.
std::string codeLike(size_t n) {
  std::string s;
  // The seed is fixed, so equal lengths give equal bytes and a shorter result is the start of a
  // longer one.
  uint32_t x = 7;
  while (s.size() < n) {
    x = x * 1103515245u + 12345u;
    const uint32_t r = x >> 16;
    if (r % 5 == 0) {
      // The opcode goes in first, so s.size() below is already the offset behind it. With 100
      // bytes before the opcode and r = 50, the target is 101 + 50 = 151, stored low byte first as
      // 97 00 00 00.
      s += static_cast<char>(r % 2 ? 0xE8 : 0xE9);
      const uint32_t target = static_cast<uint32_t>(s.size() + (r % 4096));
      for (int i = 0; i < 4; ++i) s += static_cast<char>((target >> (8 * i)) & 0xFF);
    } else if (r % 7 == 0) {
      s += "\x0F\x85";
      s += static_cast<char>(r & 0xFF);
      s += std::string(3, '\0');
    } else {
      // Masked to at most 0x3F, so a filler byte is never an 0xE8 or 0xE9 opcode.
      s += static_cast<char>(r & 0x3F);
    }
  }
  // The last round may add six bytes where one was wanted, so up to five are cut off.
  s.resize(n);
  return s;
}

// The sizes are 2007 (2000 plus the seven of "the end"), 40000 and 5 bytes. The budget test adds
// up these same numbers, so a change here has to be made there too.
const std::vector<SevenZFile>& standardFiles() {
  static const std::vector<SevenZFile> files = {
      {"a.txt", std::string(2000, 'a') + "the end"},
      {"code.bin", codeLike(40000)},
      {"c.txt", "short"},
  };
  return files;
}

// Sets *code on both paths, 0 on success, so a value left from an earlier call can't pass for this
// one's.
std::unique_ptr<SevenZ> open(const std::string& bytes, int32_t* code = nullptr) {
  try {
    auto archive = std::make_unique<SevenZ>("t.7z", bytesOf(bytes), static_cast<uint32_t>(bytes.size()));
    if (code) *code = 0;
    return archive;
  } catch (EArchiveCodes c) {
    if (code) *code = c;
    return nullptr;
  }
}

// Every file entry: name -> (extract result, data).
std::map<std::string, std::pair<int32_t, std::string>> walk(CArchive& archive) {
  std::map<std::string, std::pair<int32_t, std::string>> out;
  // An archive refused here gives an empty map, not a list of failed entries.
  if (!archive.isValid()) return out;
  while (SArchiveEntry* entry = archive.getNextEntry()) {
    // One byte more than the size, so that an empty file has a byte to point at too; it is dropped
    // again before the data is compared.
    std::string data(entry->size + 1, '\0');
    const int32_t r = archive.extractEntry(reinterpret_cast<uint8_t*>(data.data()));
    data.resize(entry->size);
    // No packed size is given per file: in a solid block several files share one packed stream.
    EXPECT_EQ(entry->packedSize, 0u);
    // Bytes of a failed extraction are left out, so a test can't match half-written data. Two
    // entries of one name would fall together here and show in the tests' size checks.
    out[std::string(entry->name, entry->nameLength)] = {r, r == 0 ? data : ""};
  }
  return out;
}

// Each row packs the same three files in another way, and whatever the chain of coders, they must
// come back byte for byte.
TEST_F(SevenZTest, CodersAndLayouts) {
  struct Case {
    const char* label;
    std::string switches;
  };
  const std::vector<Case> cases = {
      {"LZMA", "-m0=LZMA -mhc=off"},
      {"LZMA2", "-m0=LZMA2"},
      {"LZMA with end marker", "-m0=LZMA:eos"},
      {"BCJ + LZMA", "-m0=BCJ -m1=LZMA"},
      {"BCJ2", "-m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -mb0s0:1 -mb0s1:2 -mb0s2:3"},
      {"BCJ2 filter", "-mf=BCJ2"},
      {"Delta", "-mf=Delta:4"},
      {"PPC", "-mf=PPC"},
      {"IA64", "-mf=IA64"},
      {"ARM", "-mf=ARM"},
      {"ARMT", "-mf=ARMT"},
      {"SPARC", "-mf=SPARC"},
      {"Copy", "-m0=Copy"},
      {"BCJ over Copy", "-m0=BCJ -m1=Copy"},
      {"solid", "-ms=on"},
      {"not solid", "-ms=off"},
      {"plain header", "-mhc=off"},
      {"compressed header", "-mhc=on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string bytes = make7z(standardFiles(), c.switches);
    ASSERT_FALSE(bytes.empty());
    int32_t code = -1;
    auto archive = open(bytes, &code);
    ASSERT_NE(archive, nullptr) << "code " << code;
    EXPECT_TRUE(archive->isSmallEnough());
    const auto files = walk(*archive);
    // Read after the walk, when blocks behind the first have been decoded too.
    EXPECT_EQ(archive->getStatus(), 0);
    ASSERT_EQ(files.size(), standardFiles().size());
    for (const SevenZFile& f : standardFiles()) {
      ASSERT_EQ(files.count(f.first), 1u) << f.first;
      EXPECT_EQ(files.at(f.first).first, 0) << f.first;
      // With EXPECT_TRUE on the comparison a mismatch reports the file's name and doesn't print
      // 40000 bytes.
      EXPECT_TRUE(files.at(f.first).second == f.second) << f.first;
    }
  }
}

TEST_F(SevenZTest, NamesEmptyFilesAndFolders) {
  const std::string bytes = make7z({{"dir/", ""},
                                    {"dir/sub/", ""},
                                    {"dir/sub/inner.txt", "inner"},
                                    {"empty.txt", ""},
                                    {"\xF0\x9F\x98\x80 smile.txt", "emoji"},
                                    {"caf\xC3\xA9.txt", "accent"}},
                                   "");
  ASSERT_FALSE(bytes.empty());
  auto archive = open(bytes);
  ASSERT_NE(archive, nullptr);
  // The walk below gives four, since getNextEntry() passes over the two folders. An empty file is
  // no folder and comes out with result 0 and no data.
  EXPECT_EQ(archive->getEntryCount(), 6u);  // folders included
  const auto files = walk(*archive);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files.at("dir/sub/inner.txt").second, "inner");
  EXPECT_EQ(files.at("empty.txt"), std::make_pair(0, std::string()));
  EXPECT_EQ(files.at("\xF0\x9F\x98\x80 smile.txt").second, "emoji");
  EXPECT_EQ(files.at("caf\xC3\xA9.txt").second, "accent");
}

TEST_F(SevenZTest, RemainingCountsFolders) {
  const std::string bytes = make7z({{"a", "1"}, {"d/", ""}, {"b", "2"}}, "-ms=on");
  auto archive = open(bytes);
  ASSERT_NE(archive, nullptr);
  ASSERT_TRUE(archive->isValid());
  std::vector<uint32_t> remaining;
  while (SArchiveEntry* e = archive->getNextEntry()) remaining.push_back(e->remaining);
  // Of the three entries the walk gives the two files. Only the last value is pinned: nothing may
  // remain after the final file.
  ASSERT_EQ(remaining.size(), 2u);
  EXPECT_EQ(remaining.back(), 0u);
  // The walk has run to its end by now; rewind() has to bring a file back without opening the
  // archive again.
  archive->rewind();
  EXPECT_NE(archive->getNextEntry(), nullptr);
}

TEST_F(SevenZTest, EncryptionIsUnsupported) {
  const std::string dataOnly = make7z(standardFiles(), "-psecret");
  ASSERT_FALSE(dataOnly.empty());
  auto archive = open(dataOnly);
  ASSERT_NE(archive, nullptr);  // the header is not encrypted
  // The names can be read, so the refusal waits until isValid() needs the first block. With
  // -mhe=on, further down, the header itself can't be read and the constructor throws.
  EXPECT_FALSE(archive->isValid());
  EXPECT_EQ(archive->getStatus(), ARCHIVE_ERR_UNSUPPORTED);
  uint8_t out[8];
  EXPECT_EQ(archive->extractEntry(out), ARCHIVE_ERR_UNSUPPORTED);

  const std::string headerToo = make7z(standardFiles(), "-psecret -mhe=on");
  ASSERT_FALSE(headerToo.empty());
  int32_t code = 0;
  EXPECT_EQ(open(headerToo, &code), nullptr);
  EXPECT_EQ(code, ARCHIVE_ERR_UNSUPPORTED);
}

TEST_F(SevenZTest, StartHeaderRefusals) {
  const std::string good = make7z(standardFiles(), "-mhc=off");
  ASSERT_GT(good.size(), 64u);
  std::string badSignature = good;
  badSignature[2] = 'x';
  std::string major1 = good;
  // Byte 6 lies outside bytes 12 to 31, which the start header's CRC covers, so no CRC can catch
  // this change.
  major1[6] = 1;
  std::string startCrc = good;
  // Byte 20 is the low byte of the next header's size, and the CRC at byte 8 is left as it was.
  // The expected code is CRC, so the sum has to be checked before the size is used.
  startCrc[20] ^= 1;
  std::string nextCrc = good;
  // With -mhc=off the plain header ends the archive, so this byte is inside it; the start header
  // stays intact.
  nextCrc[good.size() - 3] ^= 0x40;
  struct Case {
    const char* label;
    std::string bytes;
    int32_t code;
  };
  // Cuts give DATA and not CRC: the declared range is compared with the archive's length before
  // its bytes are summed. 31 bytes are one short of a start header; 40 hold it whole, and there it
  // is the next header that lies outside.
  const std::vector<Case> cases = {
      {"31 bytes", good.substr(0, 31), ARCHIVE_ERR_DATA},
      {"wrong signature", badSignature, ARCHIVE_ERR_DATA},
      {"major version 1", major1, ARCHIVE_ERR_DATA},
      {"start header CRC", startCrc, ARCHIVE_ERR_CRC},
      {"next header CRC", nextCrc, ARCHIVE_ERR_CRC},
      {"cut archive", good.substr(0, good.size() - 10), ARCHIVE_ERR_DATA},
      {"cut in the start header", good.substr(0, 40), ARCHIVE_ERR_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int32_t code = 0;
    EXPECT_EQ(open(c.bytes, &code), nullptr);
    EXPECT_EQ(code, c.code);
    // The factory turns the same refusals into null and lets no exception out.
    EXPECT_EQ(createArchive("t.7z", bytesOf(c.bytes), static_cast<uint32_t>(c.bytes.size())), nullptr);
  }
}

TEST_F(SevenZTest, DamagedDataIsRefused) {
  struct Case {
    const char* label;
    std::string switches;
    int32_t code;
  };
  // A changed byte in the packed data: the file CRC (stored), or the
  // decoder itself or the CRC (compressed).
  const std::vector<Case> cases = {
      {"Copy", "-m0=Copy -mhc=off", ARCHIVE_ERR_CRC},
      {"LZMA2", "-m0=LZMA2 -mhc=off", -1},
      {"BCJ2", "-mf=BCJ2 -mhc=off", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes = make7z({{"code.bin", codeLike(20000)}}, c.switches);
    ASSERT_GT(bytes.size(), 200u);
    // Packed data begins at 32, behind the start header, so this changes its byte 100. The headers
    // stay intact, which is why the archive still opens.
    bytes[32 + 100] ^= 0x55;
    auto archive = open(bytes);
    ASSERT_NE(archive, nullptr);
    EXPECT_FALSE(archive->isValid());
    // -1 in the table stands for whatever nonzero status comes, as the decoder and the CRC give
    // different codes.
    if (c.code >= 0) {
      EXPECT_EQ(archive->getStatus(), c.code);
    } else {
      EXPECT_NE(archive->getStatus(), 0);
    }
  }
}

TEST_F(SevenZTest, ArchiveWithoutFiles) {
  const std::string bytes = orvel_test::sevenZWithHeader("", "");
  auto archive = open(bytes);
  // An archive without files is no error at opening, yet both gates answer false, so callers that
  // ask them never start a walk.
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(archive->getEntryCount(), 0u);
  EXPECT_FALSE(archive->isSmallEnough());
  EXPECT_FALSE(archive->isValid());
  EXPECT_EQ(archive->getNextEntry(), nullptr);
}

TEST_F(SevenZTest, HandWrittenCopyArchive) {
  const std::string data = "stored bytes";
  const std::string bytes = orvel_test::sevenZWithHeader(data, orvel_test::plainCopyHeader(data.size(), data.size()));
  auto archive = open(bytes);
  ASSERT_NE(archive, nullptr);
  const auto files = walk(*archive);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files.at("a").second, data);
}

// Folder 0: "a" stored; folder 1: "b" and "c" in an LZMA2 stream that is
// not one (its first control byte is invalid).
std::string twoFolderArchive() {
  using orvel_test::put7zNumber;
  const std::string stored = "first";
  const std::string garbage(16, '\xFF');
  // Pieces that hold a zero byte go through the std::string constructor with a length, as a plain
  // literal would end at its first zero.
  std::string h = "\x01\x04";
  h += '\x06';
  put7zNumber(h, 0);
  put7zNumber(h, 2);
  h += '\x09';
  put7zNumber(h, stored.size());
  put7zNumber(h, garbage.size());
  h += '\x00';
  h += std::string("\x07\x0B\x02\x00", 4);
  h += std::string("\x01\x01\x00", 3);          // Copy
  h += std::string("\x01\x21\x21\x01\x10", 5);  // LZMA2, one property byte
  h += '\x0C';
  put7zNumber(h, stored.size());
  // The second folder unpacks to 8 bytes. Only b's size, 3, is written further down; c gets the
  // rest, 8 - 3 = 5.
  put7zNumber(h, 8);
  h += '\x00';
  h += std::string("\x08\x0D\x01\x02\x09\x03\x00", 7);  // 1 and 2 streams; b is 3 bytes
  h += '\x00';
  // The names take 0x0D = 13 bytes: one flag byte and three times a letter with its terminator in
  // UTF-16, four bytes each. The literals are split because a, b and c are hex digits and would be
  // drawn into the escape before them.
  h += std::string("\x05\x03\x11\x0D\x00" "a\x00\x00\x00" "b\x00\x00\x00" "c\x00\x00\x00" "\x00\x00", 19);
  return orvel_test::sevenZWithHeader(stored + garbage, h);
}

TEST_F(SevenZTest, FailedBlockIsNotDecodedAgain) {
  const std::string bytes = twoFolderArchive();
  auto archive = open(bytes);
  ASSERT_NE(archive, nullptr);
  // Only the first folder is decoded here, so the broken second one doesn't show yet.
  ASSERT_TRUE(archive->isValid());
  uint8_t out[16];
  SArchiveEntry* entry = archive->getNextEntry();
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->name, "a");
  EXPECT_EQ(archive->extractEntry(out), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 5), "first");
  entry = archive->getNextEntry();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->size, 3u);
  EXPECT_EQ(archive->extractEntry(out), ARCHIVE_ERR_DATA);
  entry = archive->getNextEntry();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->size, 5u);
  // Counted after b has failed. c lies in the same folder, so the reader has to remember that
  // failure: the same code comes back and no buffer is asked for.
  const uint64_t before = host().allocations();
  EXPECT_EQ(archive->extractEntry(out), ARCHIVE_ERR_DATA);
  EXPECT_EQ(host().allocations(), before);
}

TEST_F(SevenZTest, DeclaredSizesAreCappedBeforeAllocation) {
  const std::string data = "tiny";
  host().failAtLeast(64u << 20);  // a refusal by memory would show as 3
  // A file that claims 4 GB: never walked, never decoded.
  const std::string bytes = orvel_test::sevenZWithHeader(data, orvel_test::plainCopyHeader(data.size(), 1ull << 32));
  auto archive = open(bytes);
  ASSERT_NE(archive, nullptr);
  // 1ull << 32 would become 0 in 32 bits and pass for an empty file, so the size has to stay 64
  // bits wide until it is compared with the cap.
  EXPECT_FALSE(archive->isSmallEnough());
  EXPECT_FALSE(archive->isValid());
  // This code, and not the one for memory, shows that the cap was checked before a large buffer
  // was asked for.
  EXPECT_EQ(archive->getStatus(), ARCHIVE_ERR_TOO_LARGE);

  // An encoded header that claims 4 GB.
  int32_t code = 0;
  EXPECT_EQ(open(orvel_test::sevenZWithHeader(data, orvel_test::encodedCopyHeader(data.size(), 1ull << 32)), &code),
            nullptr);
  EXPECT_EQ(code, ARCHIVE_ERR_TOO_LARGE);

  // A pack stream that runs past the data.
  EXPECT_EQ(open(orvel_test::sevenZWithHeader(data, orvel_test::plainCopyHeader(1000, 4)), &code), nullptr);
  EXPECT_EQ(code, ARCHIVE_ERR_DATA);
}

TEST_F(SevenZTest, AllFilesTogetherAtTheCap) {
  // Highly compressible, so the archive is small while the files are not.
  const std::string big(SevenZ::kMaxUnpackSize / 2, 'z');
  const std::string atCap = make7z({{"a", big}, {"b", big}}, "-m0=LZMA2");
  auto archive = open(atCap);
  ASSERT_NE(archive, nullptr);
  // Neither file reaches the cap alone; their sum counts. At the cap the answer is already no, and
  // one byte less passes, so the comparison is strict.
  EXPECT_FALSE(archive->isSmallEnough());
  const std::string below = make7z({{"a", big}, {"b", big.substr(1)}}, "-m0=LZMA2");
  archive = open(below);
  ASSERT_NE(archive, nullptr);
  EXPECT_TRUE(archive->isSmallEnough());
}

TEST_F(SevenZTest, SolidBlockIsDecodedOnce) {
  const std::string bytes = make7z(standardFiles(), "-ms=on -m0=LZMA2");
  auto archive = open(bytes);
  ASSERT_NE(archive, nullptr);
  ASSERT_TRUE(archive->isValid());
  // isValid() has decoded the one solid block by now. From here on extractEntry() may only copy
  // out of it; decoding again for each file would raise the count.
  const uint64_t before = host().allocations();
  std::vector<uint8_t> out(64 * 1024);
  uint32_t extracted = 0;
  while (archive->getNextEntry()) {
    ASSERT_EQ(archive->extractEntry(out.data()), 0);
    ++extracted;
  }
  EXPECT_EQ(extracted, 3u);
  EXPECT_EQ(host().allocations(), before);  // the first block came with isValid
}

// A budget takes every stream decoded (the encoded header at open, each
// block) before it is decoded; a block it cannot hold is refused.
TEST_F(SevenZTest, BudgetTakesHeaderAndBlocks) {
  const std::string plainHeader = make7z(standardFiles(), "-ms=on -m0=LZMA2 -mhc=off");
  const std::string encodedHeader = make7z(standardFiles(), "-ms=on -m0=LZMA2 -mhc=on");
  // 42012 bytes. With -ms=on the three files form one block, so the budget is asked for all of it
  // at once, and at 42011 not even the 5-byte file comes out.
  const uint64_t block = 2007 + 40000 + 5;
  struct Case {
    const std::string* bytes;
    uint64_t limit;
    bool walked;
  } cases[] = {
      {&plainHeader, block, true},
      {&plainHeader, block - 1, false},
      {&encodedHeader, block, false},  // the header takes its share first
      {&encodedHeader, 10 * block, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << (c.bytes == &encodedHeader ? " encoded" : " plain"));
    CInflateBudget budget(c.limit);
    std::unique_ptr<SevenZ> archive;
    try {
      // Built here because open() passes no budget. A budget too small for the block doesn't throw
      // yet, since blocks are decoded later.
      archive = std::make_unique<SevenZ>("t.7z", bytesOf(*c.bytes), static_cast<uint32_t>(c.bytes->size()), &budget);
    } catch (EArchiveCodes) {
      FAIL() << "refused at open";
    }
    const auto files = walk(*archive);
    if (!c.walked) {
      EXPECT_TRUE(files.empty());
      EXPECT_EQ(archive->getStatus(), ARCHIVE_ERR_TOO_LARGE);
      // isSpent() tells of a refusal, not of an empty account: below, with left() at 0, it is
      // still false.
      EXPECT_TRUE(budget.isSpent());
      continue;
    }
    ASSERT_EQ(files.size(), 3u);
    for (const auto& [name, result] : files) EXPECT_EQ(result.first, 0) << name;
    EXPECT_FALSE(budget.isSpent());
    if (c.bytes == &plainHeader) {
      EXPECT_EQ(budget.left(), 0u);  // the block, once
    } else {
      // The block alone would leave exactly 9 x 42012, so anything less is the header's share.
      EXPECT_LT(budget.left(), 9 * block);  // the block and the header
    }
  }
  // An encoded header the budget cannot hold refuses the archive.
  CInflateBudget none(0);
  EXPECT_THROW(SevenZ("t.7z", bytesOf(encodedHeader), static_cast<uint32_t>(encodedHeader.size()), &none),
               EArchiveCodes);
}

TEST_F(SevenZTest, Utf16Names) {
  struct Case {
    const char* label;
    std::u16string units;
    std::string utf8;
  };
  // A surrogate without its partner is kept as three bytes of its own value (0xD83D gives ED A0
  // BD). Names hold up to 2047 bytes; longer ones become empty instead of being cut. Bytes count,
  // not units: 683 x 3 = 2049 is too long.
  const std::vector<Case> cases = {
      {"ascii", u"abc", "abc"},
      {"two and three bytes", u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC"},
      {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"lone lead", std::u16string(1, char16_t(0xD83D)) + u"x", "\xED\xA0\xBDx"},
      {"lone trail", std::u16string(1, char16_t(0xDE00)), "\xED\xB8\x80"},
      {"stops at NUL", std::u16string(u"ab\0cd", 5), "ab"},
      {"2047 bytes", std::u16string(2047, u'n'), std::string(2047, 'n')},
      {"2048 bytes", std::u16string(2048, u'n'), ""},
      {"too long in 3-byte characters", std::u16string(683, u'\u20ac'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SArchiveEntry entry;
    // A name left from before, so that a refused name which was not cleared would show.
    std::strcpy(entry.name, "old");
    SevenZ::utf16ToUtf8(c.units.data(), c.units.size(), &entry);
    EXPECT_EQ(std::string(entry.name), c.utf8);
    EXPECT_EQ(entry.nameLength, c.utf8.size());
  }
  const std::u16string pair = u"a\U0001F600";
  // Three units, as the emoji takes two, but 1 + 4 = 5 bytes.
  EXPECT_EQ(SevenZ::utf8Length(pair.data(), pair.data() + pair.size()), 5u);
}

TEST(MemLookInStream, BoundedReads) {
  std::string data(40000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  SMemLookInStream s;
  s.init(bytesOf(data), data.size());
  const uint8_t* p = nullptr;
  // More than the 40000 bytes there are; look() lowers n to its window. It gives a pointer into
  // the data itself and doesn't move the position, which is left to skip().
  size_t n = 100000;
  EXPECT_EQ(s.look(&p, &n), 0);
  EXPECT_EQ(n, SMemLookInStream::kLookWindow);
  EXPECT_EQ(p, bytesOf(data));
  EXPECT_EQ(s.skip(16384), 0);
  n = 10;
  s.look(&p, &n);
  EXPECT_EQ(p, bytesOf(data) + 16384);
  // The end itself is a valid position, where look() has nothing to give; one byte further is
  // refused.
  EXPECT_EQ(s.seek(data.size()), 0);
  n = 10;
  s.look(&p, &n);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(s.seek(data.size() + 1), 1);
  EXPECT_EQ(s.seek(39990), 0);
  // Ten bytes are left, so skipping 11 fails, and the position must not move: the next read still
  // begins at 39990.
  EXPECT_EQ(s.skip(11), 1);
  uint8_t buffer[32];
  EXPECT_EQ(s.readFully(buffer, 10, 6), 0);
  EXPECT_EQ(buffer[0], static_cast<uint8_t>(39990 * 7));
  // The third argument is the code to return when the bytes run out, as they have by now.
  EXPECT_EQ(s.readFully(buffer, 1, 6), 6);
  s.seek(0);
  n = 5;
  s.look(&p, &n);
  // read() stops at the end of the window look() opened, although far more data follows.
  size_t got = 32;
  s.read(buffer, &got);
  EXPECT_EQ(got, 5u);  // what is left of the window
}

TEST_F(SevenZTest, FactoryNamesSevenZBySniffing) {
  const std::string bytes = make7z(standardFiles(), "");
  std::unique_ptr<CArchive> archive(createArchive("x.7z", bytesOf(bytes), static_cast<uint32_t>(bytes.size())));
  ASSERT_NE(archive, nullptr);
  EXPECT_NE(dynamic_cast<SevenZ*>(archive.get()), nullptr);
}

}  // namespace
