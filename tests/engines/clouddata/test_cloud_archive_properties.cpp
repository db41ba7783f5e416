// Archive attachments in the attachment-info JSON (21232) and the member
// paths (21246): the walk over zips the tests write, and whole messages
// broken by the real MIME packer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/bb_ids.h"
#include "common/md5.h"
#include "engines/archiveutils/zip.h"
#include "engines/clouddata/cloud_archive_properties.h"
#include "engines/htmlparser/parts_world.h"
#include "host/property_store.h"
#include "support/base64_lines.h"
#include "support/sevenz_archives.h"
#include "support/zip_builder.h"

using namespace nsArchiveUtils;
using orvel_test::buildZip;
using orvel_test::ZipMember;

namespace {

// Binding the reference at namespace scope makes get() run during static initialization, before
// main starts a test. The variable itself is not read, hence maybe_unused.
[[maybe_unused]] orvel_test::Libraries& gLibraries = orvel_test::Libraries::get();

// Each Get and Set of this id in the tests goes with BB_TYPE_LIST and 1 as the third argument.
constexpr uint32_t kNames = nsBBItem::EmlAttachmentNames;

// The digest is copied out of h into a std::string, so the result does not depend on a local that
// ends here.
std::string md5Of(const std::string& bytes) {
  const ascommon::sstring h = ascommon::md5Hex(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return h.c_str();
}

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Copies of what a walk left behind, so tests can look at them after the archive and the validator
// are gone.
struct Walk {
  int32_t result = 0;
  Json::Value entries{Json::arrayValue};
  std::vector<std::string> names;
};

// Opens the zip and walks it with a limit of three, handing the same validator to createArchive
// (through its budget) and to the walk. If the archive does not open, the failure is recorded and
// an empty Walk comes back with result 0, so callers have to check the entries too.
Walk walkZip(const std::string& name, const std::string& zip) {
  Walk walk;
  // The validator has to exist before the archive, because createArchive takes its budget.
  CArchiveValidator validator(3);
  std::unique_ptr<CArchive> archive(
      createArchive(name.c_str(), bytesOf(zip), static_cast<uint32_t>(zip.size()), validator.budget()));
  // EXPECT and an explicit return, because the ASSERT macros need a function that returns void.
  EXPECT_NE(archive, nullptr);
  if (!archive) return walk;
  walk.result = CloudUtils::recursiveExtractArchive(archive.get(), 3, walk.entries, &validator);
  for (const ascommon::sstring& n : validator.getNames()) walk.names.push_back(n.c_str());
  return walk;
}

// A missing key reads as a null value, whose asString() is empty, so a comparison fails instead of
// throwing. Numbers come back as their decimal text, which is why sizes and levels are compared
// with strings.
std::string info(const Json::Value& entry, const char* key) { return entry["info"][key].asString(); }

using ArchiveWalk = orvel_test::TestHostFixture;

TEST_F(ArchiveWalk, AdmissionOrderOfExtensions) {
  // Five good members give three entries: a.txt takes the place for its extension, b.txt and c.txt
  // are passed over, and d.doc and e.pdf follow.
  const std::string zip =
      buildZip({{"a.txt", "one"}, {"b.txt", "two"}, {"c.txt", "three"}, {"d.doc", "four"}, {"e.pdf", "five"}});
  const Walk walk = walkZip("t.zip", zip);
  EXPECT_EQ(walk.result, 0);
  ASSERT_EQ(walk.entries.size(), 3u);
  EXPECT_EQ(info(walk.entries[0], "filename"), "a.txt");
  EXPECT_EQ(info(walk.entries[1], "filename"), "d.doc");
  EXPECT_EQ(info(walk.entries[2], "filename"), "e.pdf");
  for (const Json::Value& e : walk.entries) EXPECT_EQ(info(e, "level"), "1");
  EXPECT_EQ(walk.names, (std::vector<std::string>{"t.zip/a.txt", "t.zip/d.doc", "t.zip/e.pdf"}));
}

TEST_F(ArchiveWalk, MemberEntryHasEveryKey) {
  const std::string data(1000, 'x');
  const std::string zip = buildZip({{"Dir/Report.TXT", data}});
  const Walk walk = walkZip("t.zip", zip);
  ASSERT_EQ(walk.entries.size(), 1u);
  const Json::Value& e = walk.entries[0];
  // Packed separately with the test's own deflate helper, so the expected packed size is not a
  // fixed number that depends on the compressor.
  const std::string packed = orvel_test::rawDeflate(data);
  EXPECT_EQ(info(e, "md5"), md5Of(data));
  EXPECT_EQ(info(e, "size"), "1000");
  EXPECT_EQ(info(e, "packed_size"), std::to_string(packed.size()));
  // The ratio is packed size as a percentage of full size, rounded to the nearest integer: 12
  // packed bytes of 1000 would be 1.2 and give 1, and 15 would be 1.5 and give 2.
  EXPECT_EQ(e["info"]["ratio"].asInt(), static_cast<int>(std::lround(packed.size() * 100.0 / 1000.0)));
  // "name" holds the digest of the lower-cased member path, while "filename" holds that path as
  // text. The names list below keeps the original case, so the two spellings must not be mixed.
  EXPECT_EQ(info(e, "name"), md5Of("dir/report.txt"));
  EXPECT_EQ(info(e, "filename"), "dir/report.txt");
  EXPECT_EQ(info(e, "ext"), "txt");
  EXPECT_EQ(info(e, "img"), "0");
  EXPECT_EQ(info(e, "val_type"), "extracted");
  // The digest of the containing zip links a member to its archive.
  EXPECT_EQ(info(e, "extracted_from"), md5Of(zip));
  EXPECT_EQ(info(e, "type"), "n/a");
  EXPECT_EQ(e["headers"]["cdisp"].asString(), "n/a");
  EXPECT_EQ(e["headers"]["ctype"].asString(), "n/a");
  // rfind with position 0 can match at the start alone, so this is a prefix test; the subtype is
  // left open.
  EXPECT_EQ(info(e, "format").rfind("text/", 0), 0u);
  EXPECT_EQ(walk.names, std::vector<std::string>{"t.zip/Dir/Report.TXT"});
}

TEST_F(ArchiveWalk, EmptyMembersGetABufferAndAClampedRatio) {
  // The third field is the zip method, 8 for deflate and 0 for stored. Deflate needs a few bits
  // even for no data, so this member has a packed size above zero and a full size of zero.
  ZipMember deflated{"empty.bin", "", 8, 0x20};  // two packed bytes
  ZipMember stored{"empty.txt", "", 0, 0x20};
  const Walk walk = walkZip("t.zip", buildZip({deflated, stored}));
  ASSERT_EQ(walk.entries.size(), 2u);
  // 2 * 100 / 0 has no finite value, so the ratio is held at the largest 32-bit integer. The
  // stored member is 0 over 0 and is expected to give 0.
  EXPECT_EQ(walk.entries[0]["info"]["ratio"].asInt(), 2147483647);
  EXPECT_EQ(info(walk.entries[0], "md5"), md5Of(""));
  EXPECT_EQ(walk.entries[1]["info"]["ratio"].asInt(), 0);
  EXPECT_EQ(info(walk.entries[1], "format"), "n/a");
}

TEST_F(ArchiveWalk, ZipInZipGivesTwoLevels) {
  // The limit of three is shared by both levels: inner.zip takes one place, x.txt and y.doc the
  // other two, and z.pdf gets none although its extension is new.
  const std::string inner = buildZip({{"x.txt", "xxx"}, {"y.doc", "yyy"}, {"z.pdf", "zzz"}});
  const std::string outer = buildZip({{"inner.zip", inner}});
  const Walk walk = walkZip("outer.zip", outer);
  EXPECT_EQ(walk.result, 0);
  ASSERT_EQ(walk.entries.size(), 3u);  // the inner zip and two of its members
  EXPECT_EQ(info(walk.entries[0], "filename"), "inner.zip");
  EXPECT_EQ(info(walk.entries[0], "level"), "1");
  EXPECT_EQ(info(walk.entries[0], "format"), "zip");
  EXPECT_EQ(info(walk.entries[1], "filename"), "x.txt");
  EXPECT_EQ(info(walk.entries[1], "level"), "2");
  // A nested member points at the archive that directly holds it, not at the outermost one.
  EXPECT_EQ(info(walk.entries[1], "extracted_from"), md5Of(inner));
  EXPECT_EQ(info(walk.entries[2], "filename"), "y.doc");
  EXPECT_EQ(walk.names, (std::vector<std::string>{"outer.zip/inner.zip", "outer.zip/inner.zip/x.txt",
                                                  "outer.zip/inner.zip/y.doc"}));
}

TEST_F(ArchiveWalk, NestingEndsAtTheLevelCap) {
  // Each level holds the next one: the walk reaches at most three members.
  std::string zip = buildZip({{"leaf.txt", "leaf"}});
  // The last wrapper holds n4.zip, which holds n3.zip, and so on down to leaf.txt. The walk lists
  // n4.zip at level 1, n3.zip at level 2 and n2.zip at level 3; n1.zip, n0.zip and the leaf get no
  // entry.
  for (int i = 0; i < 5; ++i) zip = buildZip({{"n" + std::to_string(i) + ".zip", zip}});
  const Walk walk = walkZip("top.zip", zip);
  EXPECT_EQ(walk.result, 0);
  ASSERT_EQ(walk.entries.size(), 3u);
  EXPECT_EQ(info(walk.entries[2], "level"), "3");
}

TEST_F(ArchiveWalk, BadMembersAreSkippedNotCounted) {
  ZipMember badCrc{"a.txt", "aaaa"};
  // A set crc replaces the real checksum, so this member inflates fully and fails only at the end.
  // The next one fails differently, because its packed data is cut.
  badCrc.crc = 1;
  ZipMember cut{"b.doc", std::string(5000, 'b') + "tail"};
  cut.cutPacked = 5;
  const Walk walk = walkZip("t.zip", buildZip({badCrc, cut, {"c.pdf", "ccc"}}));
  ASSERT_EQ(walk.entries.size(), 1u);
  EXPECT_EQ(info(walk.entries[0], "filename"), "c.pdf");
  // A failed member must leave no path here either, so that names and entries stay in step.
  EXPECT_EQ(walk.names, std::vector<std::string>{"t.zip/c.pdf"});
}

TEST_F(ArchiveWalk, FailingMembersEndTheWalk) {
  // Members that all fail their CRC after a full inflation: the walk gives
  // up after a bounded number of them.
  std::vector<ZipMember> members;
  for (int i = 0; i < 40; ++i) {
    // Each member has its own extension, e0 to e39, so the one-per-extension rule cannot be what
    // keeps them out.
    ZipMember m{"f.e" + std::to_string(i), std::string(1u << 20, '\0')};
    m.crc = 1;
    members.push_back(m);
  }
  members.push_back({"z.txt", "good"});
  const Walk walk = walkZip("t.zip", buildZip(members));
  EXPECT_EQ(walk.result, 0);
  // z.txt is good but stands after the failing members, so an empty list shows that the walk
  // stopped before it.
  EXPECT_EQ(walk.entries.size(), 0u);
  size_t failures = 0;
  for (const orvel_test::TraceLine& line : host().traces())
    if (line.text.find("could not be extracted") != std::string::npos) ++failures;
  // The failures are counted by the wording of the trace line; a changed message text would make
  // this count 0.
  EXPECT_EQ(failures, CArchiveValidator::kMaxFailures);
}

// One budget for the walk: members that fail their CRC after a whole
// inflation take from it as good members do, so members of 10 MiB zeros stop
// after three inflations and a good member after them is not reached; three
// good members at the size cap all fit.
TEST_F(ArchiveWalk, InflationBudgetCountsFailedMembers) {
  const std::string zeros(CArchiveValidator::kMaxEntrySize, '\0');
  std::vector<ZipMember> bombs;
  for (int i = 0; i < 12; ++i) {
    // All twelve share the extension .bin and several are still tried, so a failed member does not
    // use up its extension.
    ZipMember m{"f" + std::to_string(i) + ".bin", zeros};
    m.crc = 1;
    bombs.push_back(m);
  }
  bombs.push_back({"z.txt", "good"});
  const std::string bombZip = buildZip(bombs);
  std::unique_ptr<CArchive> archive;
  CArchiveValidator validator(3);
  // Opened by hand instead of through walkZip, because the checks below need the validator's state
  // after the walk.
  archive.reset(createArchive("t.zip", bytesOf(bombZip), static_cast<uint32_t>(bombZip.size()), validator.budget()));
  ASSERT_NE(archive, nullptr);
  Json::Value entries(Json::arrayValue);
  EXPECT_EQ(CloudUtils::recursiveExtractArchive(archive.get(), 3, entries, &validator), 0);
  EXPECT_EQ(entries.size(), 0u);
  EXPECT_TRUE(validator.isExhausted());
  EXPECT_EQ(validator.budget()->left(), 0u);  // three inflated, the fourth refused unread
  size_t failures = 0;
  for (const orvel_test::TraceLine& line : host().traces())
    if (line.text.find("could not be extracted") != std::string::npos) ++failures;
  // Three checksum failures and one refusal for lack of budget leave a trace line each: 3 + 1 = 4.
  EXPECT_EQ(failures, 4u);

  // walkZip makes a new validator, so the budget is full again. Three members of kMaxEntrySize use
  // exactly all of it, which checks that the limit itself is still allowed. The extensions differ
  // so that none is passed over.
  const Walk good = walkZip("t.zip", buildZip({{"a.bin", zeros}, {"b.doc", zeros}, {"c.pdf", zeros}}));
  EXPECT_EQ(good.result, 0);
  ASSERT_EQ(good.entries.size(), 3u);
  for (const Json::Value& e : good.entries) EXPECT_EQ(info(e, "md5"), md5Of(zeros));
}

TEST_F(ArchiveWalk, BombIsRefusedWithoutAnAllocation) {
  ZipMember bomb{"bomb.bin", std::string(10u << 20, '\0')};
  // The header claims 1073741824 bytes while the data is 10485760 bytes, so the refusal has to
  // rest on the claimed size.
  bomb.size = 1u << 30;
  const std::string zip = buildZip({bomb, {"small.txt", "small"}});
  // The threshold is one byte above the cap: a buffer of the permitted size still succeeds, but an
  // attempt to allocate the claimed size would fail and turn the result into -2.
  host().failAtLeast(CArchiveValidator::kMaxEntrySize + 1);
  const Walk walk = walkZip("t.zip", zip);
  EXPECT_EQ(walk.result, 0);  // no refused allocation (that would be -2)
  ASSERT_EQ(walk.entries.size(), 1u);
  EXPECT_EQ(info(walk.entries[0], "filename"), "small.txt");
}

TEST_F(ArchiveWalk, MemoryFailureIsReported) {
  const std::string zip = buildZip({{"a.txt", std::string(4096, 'a')}});
  // Opened without a budget argument, unlike in the other walks.
  std::unique_ptr<CArchive> archive(createArchive("t.zip", bytesOf(zip), static_cast<uint32_t>(zip.size())));
  ASSERT_NE(archive, nullptr);
  CArchiveValidator validator(3);
  Json::Value out(Json::arrayValue);
  // Set after the archive is open, so that the walk is what meets the failure. The threshold
  // equals the member's 4096 bytes, and its buffer is therefore refused.
  host().failAtLeast(4096);
  EXPECT_EQ(CloudUtils::recursiveExtractArchive(archive.get(), 3, out, &validator), -2);
  // The path has to be unwound on the error return as well, or later paths built with this
  // validator would start with leftovers.
  EXPECT_EQ(validator.pathLength(), 0u);
}

// Whole messages through the packer and the parts breaker.
class ArchiveMessages : public orvel_test::PartsFixture {
 protected:
  // A fatal failure in the base SetUp returns from that function alone, so it is checked here
  // before breaker_ is used. The part limit of 4194304 bytes is above the 600 KiB archive of the
  // oversize test, which leaves maxSize in run() as the smaller limit.
  void SetUp() override {
    PartsFixture::SetUp();
    if (HasFatalFailure()) return;
    breaker_->setEncodedBinaryPartMaxSize(4u << 20);
  }
  // store_ is destroyed only after TearDown has returned, so without this Clear it would still
  // hold its values when the base class shuts down.
  void TearDown() override {
    store_.Clear();  // its values are host blocks
    PartsFixture::TearDown();
  }

  // headers holds whole lines, each ending in CRLF, without a Content-Transfer-Encoding line;
  // bytes is the raw content. run() adds the encoding line and the base64 text.
  struct Attachment {
    std::string headers;
    std::string bytes;
  };

  // Breaks a message with the attachments and runs the writer on it.
  int32_t run(const std::vector<Attachment>& attachments, uint32_t maxSize = 524288) {
    std::string message =
        "From: a@example.com\r\nSubject: t\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
        "--b1\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n";
    // The empty line after the encoding header ends the header block. The next delimiter is
    // appended directly, so the base64 text has to end with a line break.
    for (const Attachment& a : attachments)
      message += "--b1\r\n" + a.headers + "Content-Transfer-Encoding: base64\r\n\r\n" + orvel_test::base64Lines(a.bytes);
    message += "--b1--\r\n";
    // The parts are replaced on each call but store_ is not, so a test can call run() repeatedly
    // or put values into the store first and see how the writer treats them.
    broken_ = orvel_test::BrokenParts();
    orvel_test::breakMessage(broken_, packer_->packer, message, *headers_, *breaker_);
    return CloudUtils::getArchiveMD5(broken_.container.get(), &store_, maxSize);
  }

  // The name is given in Content-Type alone, in the case the caller wrote, so tests can follow its
  // lower-casing.
  static Attachment zipNamed(const std::string& name, const std::string& bytes) {
    return {"Content-Type: application/zip; name=\"" + name + "\"\r\n", bytes};
  }

  // With nothing stored the result is a null value, on which doc["val"] has size 0; the size
  // checks in the tests then fail cleanly.
  Json::Value document() {
    const char* text = static_cast<const char*>(store_.Get(nsBBItem::EmlAttachmentInfo, BB_TYPE_TEXT, 0, nullptr));
    Json::Value root;
    if (text) {
      EXPECT_TRUE(jsoncompat::parse(text, std::strlen(text), root, false));
    }
    return root;
  }

  // An absent list and an empty one both give an empty vector. Tests that care about the
  // difference ask store_.Has(kNames).
  std::vector<std::string> names() {
    std::vector<std::string> out;
    if (const auto* list = static_cast<const BBStringList*>(store_.Get(kNames, BB_TYPE_LIST, 1, nullptr)))
      for (const ascommon::sstring& s : *list) out.push_back(s.c_str());
    return out;
  }

  orvelhost::CPropertyStore store_;
};

TEST_F(ArchiveMessages, SingleZipGetsItsEntryAndMembers) {
  const std::string zip = buildZip({{"a.txt", "alpha"}, {"b.doc", "beta"}});
  // The two headers disagree on the name on purpose: the entry must use the Content-Type name,
  // Mail.ZIP, and not the disposition's other.zip.
  ASSERT_EQ(run({{"Content-Type: application/zip; name=\"Mail.ZIP\"\r\n"
                  "Content-Disposition: attachment; filename=\"other.zip\"\r\n",
                  zip}}),
            0);
  const Json::Value doc = document();
  ASSERT_EQ(doc["val"].size(), 3u);
  const Json::Value& archive = doc["val"][0];
  EXPECT_EQ(info(archive, "val_type"), "archive");
  EXPECT_EQ(info(archive, "md5"), md5Of(zip));
  EXPECT_EQ(info(archive, "type"), "application/zip");
  EXPECT_EQ(info(archive, "img"), "0");
  EXPECT_EQ(info(archive, "ext"), "zip");
  EXPECT_EQ(info(archive, "size"), std::to_string(zip.size()));
  EXPECT_EQ(info(archive, "name"), md5Of("mail.zip"));
  EXPECT_EQ(info(archive, "filename"), "mail.zip");
  EXPECT_EQ(info(archive, "format"), "zip");
  // The header texts are kept as sent, including the case that "filename" loses.
  EXPECT_EQ(archive["headers"]["ctype"].asString(), "application/zip; name=\"Mail.ZIP\"");
  EXPECT_EQ(archive["headers"]["cdisp"].asString(), "attachment; filename=\"other.zip\"");
  EXPECT_EQ(info(doc["val"][1], "extracted_from"), md5Of(zip));
  EXPECT_EQ(names(), (std::vector<std::string>{"mail.zip/a.txt", "mail.zip/b.doc"}));
  // run() puts the text part before the attachments, so part(2) is the zip. Its body keeps the
  // name in its original case and carries the same digest as the entry.
  const auto* body = dynamic_cast<const nsEmlComponents::CPartBodyArchive*>(broken_.part(2)->m_pBody);
  ASSERT_NE(body, nullptr);
  EXPECT_STREQ(body->m_mbsName.c_str(), "Mail.ZIP");
  EXPECT_EQ(std::string(body->m_mbsDigest.c_str()), md5Of(zip));
}

TEST_F(ArchiveMessages, SingleSevenZGetsItsEntryAndMembers) {
  const std::string inner = buildZip({{"deep.txt", "deep"}});
  const std::string archive7z =
      orvel_test::make7z({{"docs/", ""}, {"docs/a.txt", "alpha"}, {"inner.zip", inner}}, "-ms=on");
  ASSERT_FALSE(archive7z.empty());
  ASSERT_EQ(run({{"Content-Type: application/x-7z-compressed; name=\"Pack.7z\"\r\n", archive7z}}), 0);
  const Json::Value doc = document();
  ASSERT_EQ(doc["val"].size(), 4u);
  EXPECT_EQ(info(doc["val"][0], "val_type"), "archive");
  EXPECT_EQ(info(doc["val"][0], "format"), "7z");
  EXPECT_EQ(info(doc["val"][0], "filename"), "pack.7z");
  std::vector<std::string> members;
  for (Json::ArrayIndex i = 1; i < doc["val"].size(); ++i) {
    const Json::Value& e = doc["val"][i];
    EXPECT_EQ(info(e, "val_type"), "extracted");
    // deep.txt comes from the inner zip, where a packed size is known, so it is left out of this
    // check.
    if (info(e, "extracted_from") == md5Of(archive7z)) {  // 7z members have no packed size
      EXPECT_EQ(info(e, "packed_size"), "0");
      EXPECT_EQ(e["info"]["ratio"].asInt(), 0);
    }
    members.push_back(info(e, "filename") + "@" + info(e, "level"));
  }
  // docs/a.txt and deep.txt have the same extension and are both listed, so the one-per-extension
  // rule works within a single archive.
  EXPECT_EQ(members, (std::vector<std::string>{"docs/a.txt@1", "inner.zip@1", "deep.txt@2"}));
  EXPECT_EQ(info(doc["val"][1], "extracted_from"), md5Of(archive7z));
  EXPECT_EQ(names(), (std::vector<std::string>{"pack.7z/docs/a.txt", "pack.7z/inner.zip", "pack.7z/inner.zip/deep.txt"}));
}

TEST_F(ArchiveMessages, ZipInZipPaths) {
  const std::string inner = buildZip({{"x.txt", "xxx"}, {"y.doc", "yyy"}});
  ASSERT_EQ(run({zipNamed("Outer.ZIP", buildZip({{"inner.zip", inner}}))}), 0);
  const Json::Value doc = document();
  // The attachment's own entry does not count towards the limit of three: 1 + 3 = 4.
  ASSERT_EQ(doc["val"].size(), 4u);
  EXPECT_EQ(info(doc["val"][1], "level"), "1");
  EXPECT_EQ(info(doc["val"][2], "level"), "2");
  EXPECT_EQ(info(doc["val"][3], "level"), "2");
  EXPECT_EQ(names(), (std::vector<std::string>{"outer.zip/inner.zip", "outer.zip/inner.zip/x.txt",
                                               "outer.zip/inner.zip/y.doc"}));
}

TEST_F(ArchiveMessages, TwoArchivesAreNotOpened) {
  store_.Set(kNames, BB_TYPE_LIST, 1, nullptr);
  const std::string a = buildZip({{"a.txt", "alpha"}});
  const std::string b = buildZip({{"b.txt", "beta"}});
  ASSERT_EQ(run({zipNamed("a.zip", a), zipNamed("b.zip", b)}), 0);
  const Json::Value doc = document();
  // Both archives get an entry with a digest, but neither is walked: two entries instead of four,
  // and no names.
  ASSERT_EQ(doc["val"].size(), 2u);
  EXPECT_EQ(info(doc["val"][0], "md5"), md5Of(a));
  EXPECT_EQ(info(doc["val"][1], "md5"), md5Of(b));
  EXPECT_FALSE(store_.Has(kNames));
}

TEST_F(ArchiveMessages, OversizeArchiveKeepsItsEntryAndIsNotOpened) {
  std::string noise(600 * 1024, '\0');
  uint32_t x = 12345;
  // A fixed generator with wrapping 32-bit arithmetic gives the same bytes on each run; the top
  // byte is used.
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  // Method 0 stores the noise unpacked, so the zip has at least 600 * 1024 = 614400 bytes, above
  // the limit of 524288.
  const std::string zip = buildZip({{"a.txt", "alpha"}, {"noise.bin", noise, 0}});
  ASSERT_GT(zip.size(), 524288u);
  ASSERT_EQ(run({zipNamed("big.zip", zip)}), 0);
  const Json::Value doc = document();
  ASSERT_EQ(doc["val"].size(), 1u);
  EXPECT_EQ(info(doc["val"][0], "val_type"), "archive");
  EXPECT_EQ(info(doc["val"][0], "size"), std::to_string(zip.size()));
  EXPECT_FALSE(store_.Has(kNames));
}

TEST_F(ArchiveMessages, ExistingDocumentAndNamesAreExtended) {
  store_.SetText(nsBBItem::EmlAttachmentInfo, "{\"val\":[{\"info\":{\"val_type\":\"binary\"}}]}\n");
  BBStringList previous;
  previous.add(ascommon::sstring("earlier.pdf"));
  store_.Set(kNames, BB_TYPE_LIST, 1, &previous);
  ASSERT_EQ(run({zipNamed("m.zip", buildZip({{"a.txt", "alpha"}}))}), 0);
  const Json::Value doc = document();
  // One entry was there before, and the archive and its member are appended after it: 1 + 2 = 3.
  // The names list grows at its end in the same way.
  ASSERT_EQ(doc["val"].size(), 3u);
  EXPECT_EQ(info(doc["val"][0], "val_type"), "binary");
  EXPECT_EQ(info(doc["val"][1], "val_type"), "archive");
  EXPECT_EQ(names(), (std::vector<std::string>{"earlier.pdf", "m.zip/a.txt"}));
}

TEST_F(ArchiveMessages, StoredTextThatIsNotADocumentIsLeftAlone) {
  // One text does not parse, the other parses but has no "val". Both must return -1, keep the
  // stored text unchanged and write no names; EXPECT lets the second case run after a failure in
  // the first.
  for (const char* stored : {"not json", "{\"other\":1}"}) {
    SCOPED_TRACE(stored);
    store_.SetText(nsBBItem::EmlAttachmentInfo, stored);
    EXPECT_EQ(run({zipNamed("m.zip", buildZip({{"a.txt", "alpha"}}))}), -1);
    EXPECT_STREQ(static_cast<const char*>(store_.Get(nsBBItem::EmlAttachmentInfo, BB_TYPE_TEXT, 0, nullptr)), stored);
    EXPECT_FALSE(store_.Has(kNames));
  }
}

TEST_F(ArchiveMessages, UnnamedAttachment) {
  // Neither the type nor a name says zip here, so the archive has to be recognized by its content.
  ASSERT_EQ(run({{"Content-Type: application/octet-stream\r\n", buildZip({{"a.txt", "alpha"}})}}), 0);
  const Json::Value doc = document();
  ASSERT_GE(doc["val"].size(), 1u);
  EXPECT_EQ(info(doc["val"][0], "filename"), "n/a");
  EXPECT_EQ(info(doc["val"][0], "ext"), "n/a");
  // The placeholder "n/a" also becomes the root of the path. It contains a slash itself, so the
  // text before the first slash is not always the archive name.
  EXPECT_EQ(names(), std::vector<std::string>{"n/a/a.txt"});
}

TEST_F(ArchiveMessages, NoArchivesWriteNothing) {
  ASSERT_EQ(run({{"Content-Type: application/pdf; name=\"a.pdf\"\r\n", "%PDF-1.4 not an archive"}}), 0);
  // The property stays absent; no empty document is written.
  EXPECT_FALSE(store_.Has(nsBBItem::EmlAttachmentInfo));
  EXPECT_EQ(CloudUtils::getArchiveMD5(nullptr, &store_, 524288), -50);
}

}  // namespace
