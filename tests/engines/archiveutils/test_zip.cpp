// The zip reader over archives the tests write: end-record search, central
// directory walk, stored and deflated members, and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engines/archiveutils/archive.h"
#include "engines/archiveutils/archive_validator.h"
#include "engines/archiveutils/zip.h"
#include "support/test_host.h"
#include "support/zip_builder.h"

using namespace nsArchiveUtils;
using orvel_test::buildZip;
using orvel_test::ZipLayout;
using orvel_test::ZipMember;

namespace {

using ZipTest = orvel_test::TestHostFixture;

// Writes zips with buildZip(), bends single fields of a member or of the layout, and checks what
// the reader makes of them. open() calls the Zip constructor itself, create() goes through the
// factory. walk() takes each entry from getNextEntry() straight to extractEntry(), which works on
// the entry given last, and keeps name, result and data. A bad end record stops the archive at
// opening, while a member with damaged data spoils just its own result. Later tests go beneath
// that walk, to findEntry(), readMemory() and copyChunks(), or put a budget or the validator on
// top of it.
struct Walked {
  std::string name;
  int32_t result;
  std::string data;
};

// The reader itself (the factory's sniffing wants the zip signature at 0).
std::unique_ptr<CArchive> open(const std::string& bytes) {
  try {
    return std::make_unique<Zip>("t.zip", reinterpret_cast<const uint8_t*>(bytes.data()),
                                 static_cast<uint32_t>(bytes.size()));
  } catch (EArchiveCodes code) {
    // Another code than this fails the test, even where a null result was expected.
    EXPECT_EQ(code, ARCHIVE_ERR_DATA);
    return nullptr;
  }
}

// Null stands both for bytes not taken for a zip and for a zip the reader refuses.
std::unique_ptr<CArchive> create(const std::string& bytes) {
  return std::unique_ptr<CArchive>(
      createArchive("t.zip", reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())));
}

std::vector<Walked> walk(CArchive& archive) {
  std::vector<Walked> out;
  while (SArchiveEntry* entry = archive.getNextEntry()) {
    // At least one byte, so that an empty member has a buffer too. The size is the declared one,
    // so members that claim a gigabyte must not come through here.
    std::string data(entry->size > 0 ? entry->size : 1, '\0');
    const int32_t result = archive.extractEntry(reinterpret_cast<uint8_t*>(data.data()));
    data.resize(entry->size);
    out.push_back({std::string(entry->name, entry->nameLength), result, result == 0 ? data : ""});
  }
  return out;
}

// 71 bytes; the table's member with a declared size of 10 relies on this being longer.
const std::string kText = "The quick brown fox jumps over the lazy dog. The quick brown fox again.";

TEST(ArchiveCrc, StandardCheckValue) {
  EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
  // Without bytes the result is 0, and a null pointer is allowed.
  EXPECT_EQ(crc32(nullptr, 0), 0u);
}

TEST(ArchiveExtension, AfterTheLastDot) {
  EXPECT_STREQ(getExtension("a.tar.gz").c_str(), "gz");
  // "n/a" means that there is no dot; a name that ends in a dot has an extension, an empty one.
  EXPECT_STREQ(getExtension("noext").c_str(), "n/a");
  EXPECT_STREQ(getExtension("trailing.").c_str(), "");
  EXPECT_STREQ(getExtension("").c_str(), "n/a");
}

// Where opens is false nothing is walked and expected stays empty.
struct ZipCase {
  const char* label;
  std::string bytes;
  bool opens;
  std::vector<Walked> expected;
};

TEST_F(ZipTest, Table) {
  const std::vector<ZipMember> two = {{"a.txt", kText}, {"b.txt", "second", 0}};
  const std::vector<Walked> twoWalked = {{"a.txt", 0, kText}, {"b.txt", 0, "second"}};
  ZipMember badCrc{"a.txt", kText};
  badCrc.crc = 0x12345678;
  ZipMember cut{"a.txt", kText + kText + kText};
  cut.cutPacked = 8;
  ZipMember longer{"a.txt", kText};
  longer.size = 10;  // the stream holds more than declared
  ZipMember dirPlain{"dir/", "", 0, 0x10};
  // 0x30 is the directory bit 0x10 with the archive bit 0x20. The two directories differ in that
  // bit alone, and the walk gives only the one that has it.
  ZipMember dirArchive{"dir/", "", 0, 0x30};
  ZipMember emptyPlain{"empty.txt", "", 0, 0};
  ZipMember emptyArchive{"empty.txt", "", 8, 0x20};
  ZipLayout comment;
  comment.comment = "a comment";
  ZipLayout wrongComment = comment;
  // The comment has nine bytes, so a length of 3 doesn't reach the end of the archive and the
  // reader refuses it.
  wrongComment.commentLengthField = 3;
  ZipLayout junk;
  // 22 bytes is also the size of an end record without a comment. That much junk is let pass
  // behind such a record, while three bytes behind a comment are not.
  junk.junk = std::string(22, 'J');
  ZipLayout commentAndJunk = comment;
  commentAndJunk.junk = "JJJ";
  ZipLayout prefix;
  prefix.prefix = std::string(300, 'P');
  ZipLayout disk;
  disk.disk = 1;
  ZipLayout directoryDisk;
  directoryDisk.directoryDisk = 1;

  // Results are 0 for good data, 1 for data that can't be read (unknown method, cut stream, more
  // output than declared) and 2 for a wrong CRC. A failed member doesn't end the walk: b.txt still
  // reads after the wrong CRC. A name of 2048 bytes does end it, so c.txt is not reached.
  const std::vector<ZipCase> cases = {
      {"plain", buildZip(two), true, twoWalked},
      {"trailing comment, right length", buildZip(two, comment), true, twoWalked},
      {"trailing comment, wrong length", buildZip(two, wrongComment), false, {}},
      {"22 junk bytes after the end record", buildZip(two, junk), true, twoWalked},
      {"junk after a comment", buildZip(two, commentAndJunk), false, {}},
      {"prefix data", buildZip(two, prefix), true, twoWalked},
      {"disk number not 0", buildZip(two, disk), false, {}},
      {"directory disk not 0", buildZip(two, directoryDisk), false, {}},
      {"empty archive", buildZip({}), false, {}},
      {"no end record", kText, false, {}},
      {"2048-byte name ends the walk",
       buildZip({{"a.txt", kText}, {std::string(2048, 'n'), "x"}, {"c.txt", "c"}}),
       true,
       {{"a.txt", 0, kText}}},
      {"2047-byte name", buildZip({{std::string(2047, 'n'), "x"}}), true, {{std::string(2047, 'n'), 0, "x"}}},
      {"directory without the archive attribute",
       buildZip({dirPlain, {"a.txt", kText}}),
       true,
       {{"a.txt", 0, kText}}},
      {"directory with the archive attribute", buildZip({dirArchive}), true, {{"dir/", 1, ""}}},
      {"empty file without the attribute", buildZip({emptyPlain, {"b", "b"}}), true, {{"b", 0, "b"}}},
      {"empty file with the attribute", buildZip({emptyArchive}), true, {{"empty.txt", 0, ""}}},
      {"method 0", buildZip({{"s.txt", kText, 0}}), true, {{"s.txt", 0, kText}}},
      {"method 8", buildZip({{"d.txt", kText, 8}}), true, {{"d.txt", 0, kText}}},
      {"method 12 is not read", buildZip({{"b.txt", kText, 12}}), true, {{"b.txt", 1, ""}}},
      {"cut deflate stream", buildZip({cut}), true, {{"a.txt", 1, ""}}},
      {"stream longer than declared", buildZip({longer}), true, {{"a.txt", 1, ""}}},
      {"bad CRC", buildZip({badCrc, {"b.txt", "second", 0}}), true, {{"a.txt", 2, ""}, {"b.txt", 0, "second"}}},
  };
  for (const ZipCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto archive = open(c.bytes);
    // Stops the test before a null archive is used; refused archives that were expected leave
    // through the next line.
    ASSERT_EQ(archive != nullptr, c.opens);
    if (!archive) continue;
    EXPECT_TRUE(archive->isValid());
    EXPECT_TRUE(archive->isSmallEnough());
    const std::vector<Walked> got = walk(*archive);
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].name, c.expected[i].name);
      EXPECT_EQ(got[i].result, c.expected[i].result);
      EXPECT_EQ(got[i].data, c.expected[i].data);
    }
  }
}

TEST_F(ZipTest, FactoryNamesZipsBySniffing) {
  const std::string zip = buildZip({{"a.txt", kText}});
  auto archive = create(zip);
  ASSERT_NE(archive, nullptr);
  EXPECT_NE(dynamic_cast<Zip*>(archive.get()), nullptr);
  EXPECT_STREQ(archive->getName().c_str(), "t.zip");
  // 32 hex digits for the 16 bytes of an MD5.
  EXPECT_EQ(archive->getMD5().length(), 32u);
  EXPECT_EQ(create(buildZip({})), nullptr);  // sniffed as zip, refused by the reader
  // The constructor opens a zip behind such a prefix, as the table shows; the factory doesn't.
  EXPECT_EQ(create(std::string(300, 'P') + zip), nullptr);
  EXPECT_EQ(create(kText), nullptr);
}

TEST_F(ZipTest, CountsRemainingAndRewinds) {
  ZipMember dir{"d/", "", 0, 0x10};
  const std::string bytes = buildZip({{"a", "1"}, dir, {"b", "2"}, {"c", "3"}});
  auto archive = open(bytes);
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(archive->getEntryCount(), 3u);  // file entries only
  std::vector<uint32_t> remaining;
  while (SArchiveEntry* entry = archive->getNextEntry()) remaining.push_back(entry->remaining);
  // The directory lacks the archive bit, so it is neither walked nor counted, and the values run
  // down over the three files to 0.
  EXPECT_EQ(remaining, (std::vector<uint32_t>{2, 1, 0}));
  archive->rewind();
  SArchiveEntry* first = archive->getNextEntry();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->name, "a");
}

TEST_F(ZipTest, ReadMemoryBounds) {
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t out[8] = {};
  // Offset 4 and length 4 end exactly at the size 8, the last range allowed, and out[0] is
  // data[4]. From offset 5 the end would be 9.
  EXPECT_TRUE(Zip::readMemory(out, 4, 4, data, 8));
  EXPECT_EQ(out[0], 5);
  EXPECT_FALSE(Zip::readMemory(out, 5, 4, data, 8));
  // A length of 0 doesn't excuse an offset beyond the data.
  EXPECT_FALSE(Zip::readMemory(out, 0x80000000u, 0, data, 8));
  // The end lies past 4 GiB and would wrap to 0x10 in 32 bits.
  EXPECT_FALSE(Zip::readMemory(out, 0xFFFFFFF0u, 0x20, data, 8));
}

// Every central header, files or not, by name or in turn.
TEST_F(ZipTest, FindEntryWalksEveryHeader) {
  ZipMember dir{"dir/", "", 0, 0x10};
  ZipMember empty{"empty", "", 0, 0};
  const std::string bytes = buildZip({{"a.txt", kText}, dir, empty, {"b.txt", "second", 0}});
  Zip zip("t.zip", reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  SZipEntry entry;
  std::vector<std::string> names;
  // findEntry() gives 0 for an entry and 6 at the end of the directory. true starts at the first
  // header, false goes on behind the last one given, and a null name takes whatever comes next.
  for (bool first = true; zip.findEntry(&entry, first, nullptr) == 0; first = false)
    names.push_back(std::string(entry.name, entry.nameLength));
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "dir/", "empty", "b.txt"}));
  EXPECT_EQ(zip.findEntry(&entry, false, nullptr), 6u);

  ASSERT_EQ(zip.findEntry(&entry, true, "empty"), 0u);  // found though no file entry
  EXPECT_EQ(entry.size, 0u);
  ASSERT_EQ(zip.findEntry(&entry, true, "b.txt"), 0u);
  EXPECT_EQ(entry.size, 6u);
  EXPECT_EQ(entry.packedSize, 6u);
  std::string data(6, '\0');
  // findEntry() has filled entry with what extract() needs, so no getNextEntry() comes before it.
  EXPECT_EQ(zip.extract(&entry, reinterpret_cast<uint8_t*>(data.data()), 0), 0u);
  EXPECT_EQ(data, "second");
  ASSERT_EQ(zip.findEntry(&entry, true, "a.txt"), 0u);
  EXPECT_EQ(entry.size, kText.size());
  EXPECT_EQ(zip.findEntry(&entry, false, "a.txt"), 6u);  // the search goes on after the match
  // Names must match in full and in case: neither the beginning of a name, nor a longer one, nor
  // an empty one finds a.txt.
  for (const char* absent : {"A.TXT", "a", "a.txt\x01", "", "missing"})
    EXPECT_EQ(zip.findEntry(&entry, true, absent), 6u) << absent;

  // A broken central header ends the search with 1.
  std::string broken = bytes;
  // rfind() lands on the header of b.txt, the last in the directory. a.txt is found before the
  // search gets that far, while the search for b.txt runs into the damage and must not answer 6,
  // which would mean that the name is absent.
  const size_t central = broken.rfind(std::string("PK\x01\x02", 4));
  ASSERT_NE(central, std::string::npos);
  broken[central] = 'X';  // the last header's signature
  Zip cut("t.zip", reinterpret_cast<const uint8_t*>(broken.data()), static_cast<uint32_t>(broken.size()));
  EXPECT_EQ(cut.findEntry(&entry, true, "a.txt"), 0u);
  EXPECT_EQ(cut.findEntry(&entry, true, "b.txt"), 1u);
}

// Keeps what the sink took, as joined bytes and as the length of each chunk. failAt is an index
// from 0, and its default is a number of chunks no test reaches.
struct ChunkLog {
  std::string data;
  std::vector<uint32_t> sizes;
  size_t failAt = SIZE_MAX;  // the sink refuses this chunk
};

// context has to be the std::string the test handed to copyChunks(), as the cast can't check it.
// readMemory() does the bounds check, and its answer ends or continues the copy.
bool readBytes(void* context, uint8_t* out, uint32_t offset, uint32_t length) {
  const auto* bytes = static_cast<const std::string*>(context);
  return Zip::readMemory(out, offset, length, reinterpret_cast<const uint8_t*>(bytes->data()),
                         static_cast<uint32_t>(bytes->size()));
}

bool sinkBytes(void* context, const uint8_t* chunk, uint32_t length) {
  auto* log = static_cast<ChunkLog*>(context);
  // Tested before anything is logged, so the refused chunk leaves no trace.
  if (log->sizes.size() == log->failAt) return false;
  log->sizes.push_back(length);
  log->data.append(reinterpret_cast<const char*>(chunk), length);
  return true;
}

TEST_F(ZipTest, CopyChunksOfAtMost512Bytes) {
  std::string source(2000, '\0');
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>(i * 7);
  // A failed copy may already have given data to the sink: from offset 1000 the first 512 bytes go
  // out, then 1512 + 489 = 2001 passes the 2000 there are. What has arrived is complete only when
  // the result is 1. A length of 0 succeeds without a chunk.
  const struct {
    uint32_t offset;
    int32_t length;
    uint32_t result;
    std::vector<uint32_t> sizes;
  } cases[] = {
      {0, 0, 1, {}},
      {10, 100, 1, {100}},
      {0, 511, 1, {511}},
      {0, 512, 1, {512}},
      {3, 513, 1, {512, 1}},
      {100, 1300, 1, {512, 512, 276}},
      {0, 2000, 1, {512, 512, 512, 464}},
      {1000, 1001, 0, {512}},          // the second read runs past the data
      {0, -1, 0, {}},                  // no range has a negative length
      {0xFFFFFF00u, 0x200, 0, {}},     // past 4 GiB
  };
  for (const auto& c : cases) {
    ChunkLog log;
    EXPECT_EQ(Zip::copyChunks(&source, readBytes, &log, sinkBytes, c.offset, c.length), c.result) << c.offset;
    EXPECT_EQ(log.sizes, c.sizes) << c.offset << " " << c.length;
    // After a failure only the chunk lengths are compared; with the offset 0xFFFFFF00 substr()
    // would throw.
    if (c.result == 1) {
      EXPECT_EQ(log.data, source.substr(c.offset, static_cast<size_t>(c.length)));
    }
  }
  ChunkLog refusing;
  refusing.failAt = 1;
  // 1500 bytes need chunks of 512, 512 and 476; the sink refuses the second and the copy ends
  // there with 0.
  EXPECT_EQ(Zip::copyChunks(&source, readBytes, &refusing, sinkBytes, 0, 1500), 0u);
  EXPECT_EQ(refusing.sizes, std::vector<uint32_t>{512});
  ChunkLog unused;
  // Without a reader or without a sink the copy fails with 0.
  EXPECT_EQ(Zip::copyChunks(&source, nullptr, &unused, sinkBytes, 0, 10), 0u);
  EXPECT_EQ(Zip::copyChunks(&source, readBytes, &unused, nullptr, 0, 10), 0u);
}

TEST_F(ZipTest, ConstructorRefusesNullData) {
  // The length says 10, so the null pointer has to be noticed by itself.
  EXPECT_THROW(Zip("x", nullptr, 10), EArchiveCodes);
  const std::string bytes = buildZip({{"a", "1"}});
  EXPECT_NO_THROW(Zip("x", reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())));
}

// A 1 GB member in a small zip is refused by its declared size before any
// buffer is made; one that lies about its size fills only the buffer its
// declared size gave.
TEST_F(ZipTest, BombsStayWithinTheirDeclaredSize) {
  const std::string zeros(10u << 20, '\0');
  ZipMember bomb{"bomb.bin", zeros};
  bomb.size = 1u << 30;
  const std::string bombZip = buildZip({bomb});
  EXPECT_LT(bombZip.size(), 20000u);
  auto archive = open(bombZip);
  ASSERT_NE(archive, nullptr);
  SArchiveEntry* entry = archive->getNextEntry();
  ASSERT_NE(entry, nullptr);
  // The walk hands out the declared gigabyte as it stands. Refusing it is the validator's part, so
  // callers have to ask it before they make a buffer.
  EXPECT_EQ(entry->size, 1u << 30);
  CArchiveValidator validator(3);
  EXPECT_EQ(validator.acceptEntry(entry), 0u);

  ZipMember liar{"liar.bin", zeros};
  liar.size = 1u << 20;
  const std::string liarZip = buildZip({liar});
  auto lying = open(liarZip);
  ASSERT_NE(lying, nullptr);
  entry = lying->getNextEntry();
  ASSERT_NE(entry, nullptr);
  // 1 MiB, though the stream holds ten. Output past the declared size has to end in a data error
  // and not run over this buffer.
  std::vector<uint8_t> out(entry->size);
  EXPECT_EQ(lying->extractEntry(out.data()), 1);
}

// A budget takes what each member inflates, failed members included, and a
// member it cannot hold is refused before it is read.
TEST_F(ZipTest, BudgetTakesWhatIsInflated) {
  const std::string data(100000, 'z');
  ZipMember badCrc{"bad.bin", data};
  badCrc.crc = 1;
  ZipMember cut{"cut.bin", data};
  cut.cutPacked = 40;
  ZipMember stored{"stored.bin", data, 0};
  const std::string zip = buildZip({badCrc, cut, stored, {"good.bin", data}, {"late.bin", data}});
  CInflateBudget budget(450000);
  Zip archive("t.zip", reinterpret_cast<const uint8_t*>(zip.data()), static_cast<uint32_t>(zip.size()), &budget);
  const std::vector<Walked> members = walk(archive);
  ASSERT_EQ(members.size(), 5u);
  EXPECT_EQ(members[0].result, ARCHIVE_ERR_CRC);
  EXPECT_EQ(members[1].result, 1);
  // The cut member is charged for the bytes it gave before it failed, not for its declared 100000.
  EXPECT_EQ(members[2].result, 0);
  // Stored bytes are charged like inflated ones; the sum below only works out if this member takes
  // its 100000.
  EXPECT_EQ(members[2].data, data);
  EXPECT_EQ(members[3].result, 0);
  EXPECT_EQ(members[3].data, data);
  // 450000 - 100000 (wrong CRC) - what the cut stream gave - 2 x 100000 leaves
  // less than the last member needs: it is refused, the budget spent.
  EXPECT_EQ(members[4].result, ARCHIVE_ERR_TOO_LARGE);
  EXPECT_TRUE(budget.isSpent());
  // left() is 450000 - 300000 less what the cut stream gave, so the two bounds say that it gave
  // between 50000 and 100000 bytes. The refused last member takes nothing.
  EXPECT_GT(budget.left(), 50000u);  // the cut stream gave part of its size
  EXPECT_LT(budget.left(), 100000u);

  // Without a budget the same members read as before.
  auto plain = open(zip);
  ASSERT_NE(plain, nullptr);
  const std::vector<Walked> again = walk(*plain);
  ASSERT_EQ(again.size(), 5u);
  EXPECT_EQ(again[4].result, 0);
  EXPECT_EQ(again[4].data, data);
}

TEST_F(ZipTest, SpentBudgetRefusesEvenEmptyMembers) {
  // The archive bit 0x20 is what makes the walk give the empty member.
  const std::string zip = buildZip({{"a.bin", std::string(1000, 'a')}, {"e.txt", "", 0, 0x20}});
  CInflateBudget budget(10);
  Zip archive("t.zip", reinterpret_cast<const uint8_t*>(zip.data()), static_cast<uint32_t>(zip.size()), &budget);
  const std::vector<Walked> members = walk(archive);
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].result, ARCHIVE_ERR_TOO_LARGE);
  // e.txt needs none of the 10 bytes left and is refused all the same: the refusal of a.bin has
  // marked the budget as spent.
  EXPECT_EQ(members[1].result, ARCHIVE_ERR_TOO_LARGE);
  EXPECT_EQ(budget.left(), 10u);  // nothing was inflated
}

TEST_F(ZipTest, ValidatorAdmission) {
  // txt, txt, txt, doc, pdf: the first txt, then doc and pdf.
  CArchiveValidator validator(3);
  const char* names[] = {"a.txt", "b.TXT", "c.txt", "d.doc", "e.pdf"};
  std::vector<std::string> taken;
  for (uint32_t i = 0; i < 5; ++i) {
    SArchiveEntry entry;
    std::strcpy(entry.name, names[i]);
    entry.nameLength = std::strlen(names[i]);
    entry.size = 10;
    // The number of entries still to come after this one, from 4 down to 0.
    entry.remaining = 4 - i;
    // acceptEntry() only answers; recordEntry() uses up the place, so an entry that is taken needs
    // both calls.
    if (validator.acceptEntry(&entry)) {
      validator.recordEntry(names[i]);
      taken.push_back(names[i]);
    }
  }
  // b.TXT and c.txt are passed over because their extension, whatever its case, is already taken.
  // Two places are free after a.txt, and the last two entries fill them.
  EXPECT_EQ(taken, (std::vector<std::string>{"a.txt", "d.doc", "e.pdf"}));
  SArchiveEntry more;
  std::strcpy(more.name, "f.xls");
  more.nameLength = 5;
  EXPECT_EQ(validator.acceptEntry(&more), 0u);  // three taken

  CArchiveValidator sizes(3);
  SArchiveEntry big;
  big.size = CArchiveValidator::kMaxEntrySize;
  // The limit itself is still accepted; one byte more is not.
  EXPECT_EQ(sizes.acceptEntry(&big), 1u);
  big.size += 1;
  EXPECT_EQ(sizes.acceptEntry(&big), 0u);
}

TEST_F(ZipTest, ValidatorPaths) {
  CArchiveValidator validator(3);
  validator.enterArchive("outer.zip");
  validator.recordEntry("inner.zip");
  // Taken before enterArchive() lengthens the path. cutPath() goes back to this length, so y.txt
  // is named under outer.zip and not under inner.zip.
  const uint64_t length = validator.pathLength();
  validator.enterArchive("inner.zip");
  validator.recordEntry("x.txt");
  validator.cutPath(length);
  validator.recordEntry("y.txt");
  // inner.zip is recorded as a member in its own right, besides the two text files; entering an
  // archive alone adds no name.
  ASSERT_EQ(validator.getNames().getSize(), 3u);
  EXPECT_STREQ(validator.getNames()[0].c_str(), "outer.zip/inner.zip");
  EXPECT_STREQ(validator.getNames()[1].c_str(), "outer.zip/inner.zip/x.txt");
  EXPECT_STREQ(validator.getNames()[2].c_str(), "outer.zip/y.txt");
}

}  // namespace
