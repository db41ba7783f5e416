// The cloud package codec: wire bytes, order, bounds, text form and the fill
// routines over an item's filter results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bb_ids.h"
#include "engines/clouddata/cloudpackage.h"
#include "engines/clouddata/sqmdutils.h"
#include "host/property_store.h"
#include "support/hex_text.h"
#include "support/test_host.h"

namespace {

using namespace nsCloud;
using Bytes = std::vector<uint8_t>;

// Checks the codec from both ends. versioned supplies a package that can be packed, and pack turns
// a set into wire bytes, which the tests compare with known bytes or unpack into a second set.
// frame and tag build buffers by hand, for content the packer would not write itself, such as
// unknown ids, repeated ids and cut-off values. The fixture adds no state of its own: the host
// whose traces one test reads comes from its base.
class CloudPackageTest : public orvel_test::TestHostFixture {};

std::string hexOf(const Bytes& b) { return orvel_test::hex(std::string(b.begin(), b.end())); }

// Packs the set; empty on failure.
Bytes pack(const CloudPackageSet& set) {
  uint8_t* buffer = nullptr;
  // Starts at a wrong value, so the result is right only if the packer sets the size itself.
  uint64_t size = 99;
  packPackageSet(set, &buffer, &size);
  // The bytes are copied before the buffer is freed. After a failed pack the pointer is null and
  // the size 0, which makes an empty range.
  Bytes out(buffer, buffer + size);
  freePackedBuffer(buffer);
  return out;
}

// Holds the two fields without which a package is not packed. Callers pass the result to a set's
// add and do not delete it themselves.
CloudPackage* versioned(uint32_t version = 3, uint8_t product = 1) {
  auto* package = new CloudPackage();
  EXPECT_EQ(addIntField(*package, kFieldVersion, version), 0);
  EXPECT_EQ(addByteField(*package, kFieldProductType, product), 0);
  return package;
}

// A set buffer around raw package bodies, with its count and checksum.
Bytes frame(const std::vector<Bytes>& packages) {
  // Reserves the 8 head bytes first and fills them last, because the checksum covers what is
  // appended in between. Each package is preceded by its length in four bytes, highest byte first.
  // Nothing checks the bodies, so malformed ones get a correct count and checksum too.
  Bytes out(8, 0);
  for (const Bytes& p : packages) {
    const uint32_t n = static_cast<uint32_t>(p.size());
    out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    out.insert(out.end(), p.begin(), p.end());
  }
  const uint32_t count = static_cast<uint32_t>(packages.size());
  const uint32_t sum = byteSum(out.data() + 8, out.size() - 8);
  // Both head numbers go out highest byte first: a count of 2 becomes 0, 0, 0, 2.
  for (int i = 0; i < 4; ++i) {
    out[i] = uint8_t(count >> (24 - 8 * i));
    out[4 + i] = uint8_t(sum >> (24 - 8 * i));
  }
  return out;
}

// The id takes the upper six bits and the type the lower two. Id 36 with type 3 gives 36 * 4 + 3 =
// 147, or 0x93, and the largest id that fits is 63.
uint8_t tag(uint32_t id, uint32_t type) { return uint8_t((id << 2) | type); }

TEST_F(CloudPackageTest, OnePackageOfVersionAndProductPacksToTheKnownBytes) {
  CloudPackageSet set;
  ASSERT_EQ(set.add(versioned()), 0);
  const Bytes bytes = pack(set);
  // Count 1, checksum 0x18, package length 7, then the product (tag 09, value 01) and the version
  // (tag 04, value 3 in four bytes). The checksum is 7 + 9 + 1 + 4 + 3 = 24. The product comes
  // first although the version was added first.
  EXPECT_EQ(hexOf(bytes), "00 00 00 01 00 00 00 18 00 00 00 07 09 01 04 00 00 00 03 ");

  CloudPackageSet back;
  ASSERT_EQ(unpackPackageSet(back, bytes.data(), bytes.size()), 0);
  ASSERT_EQ(back.getSize(), 1u);
  const CloudField* version = back.getAt(0).getField(kFieldVersion);
  const CloudField* product = back.getAt(0).getField(kFieldProductType);
  // Fatal, because the lines below dereference both pointers.
  ASSERT_TRUE(version && product);
  EXPECT_EQ(version->type(), kTypeU32);
  EXPECT_EQ(version->number(), 3u);
  EXPECT_EQ(product->type(), kTypeByte);
  EXPECT_EQ(product->number(), 1u);
}

TEST_F(CloudPackageTest, EmptySetIsEightZeroBytesAndUnpacksToNothing) {
  CloudPackageSet set;
  const Bytes bytes = pack(set);
  // No packages give count 0, and the sum over no bytes is 0 as well.
  EXPECT_EQ(bytes, Bytes(8, 0));
  CloudPackageSet back;
  EXPECT_EQ(unpackPackageSet(back, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(back.getSize(), 0u);
}

TEST_F(CloudPackageTest, TextsUpTo255BytesAreShortLongerOnesLong) {
  const std::string shortText(255, 's');
  const std::string longText(256, 'l');
  auto* package = versioned();
  ASSERT_EQ(addTextField(*package, kFieldSign, shortText.c_str()), 0);        // bucket 27
  ASSERT_EQ(addTextField(*package, kFieldSpamUrl, longText.c_str()), 0);      // bucket 8
  EXPECT_EQ(package->getField(kFieldSign)->type(), kTypeShortText);
  EXPECT_EQ(package->getField(kFieldSpamUrl)->type(), kTypeLongText);
  // A short text costs a tag, one length byte and the text: 1 + 1 + 255 = 257. A long one has a
  // four-byte length: 1 + 4 + 256 = 261.
  EXPECT_EQ(getFieldSize(*package->getField(kFieldSign)), 257u);
  EXPECT_EQ(getFieldSize(*package->getField(kFieldSpamUrl)), 261u);
  CloudPackageSet set;
  ASSERT_EQ(set.add(package), 0);
  const Bytes bytes = pack(set);
  // The 12 is the 8-byte head plus the 4-byte package length, and the 7 is the product (2) plus
  // the version (5).
  ASSERT_EQ(bytes.size(), 12u + 7 + 257 + 261);

  // SpamUrl (bucket 8) first: tag, then its length 256 little-endian.
  EXPECT_EQ(hexOf(Bytes(bytes.begin() + 12, bytes.begin() + 17)), "93 00 01 00 00 ");
  // Sign after ProductType (15) and Version (23): tag and the length byte.
  const size_t sign = 12 + 261 + 2 + 5;
  // The offset skips the 12 leading bytes, SpamUrl (261), the product (2) and the version (5),
  // which makes 280.
  EXPECT_EQ(bytes[sign], tag(kFieldSign, kTypeShortText));
  EXPECT_EQ(bytes[sign + 1], 0xFF);

  CloudPackageSet back;
  ASSERT_EQ(unpackPackageSet(back, bytes.data(), bytes.size()), 0);
  const CloudField* s = back.getAt(0).getField(kFieldSign);
  const CloudField* l = back.getAt(0).getField(kFieldSpamUrl);
  ASSERT_TRUE(s && l);
  EXPECT_EQ(std::string(s->text(), s->textLength()), shortText);
  EXPECT_EQ(std::string(l->text(), l->textLength()), longText);
  EXPECT_EQ(l->type(), kTypeLongText);
}

TEST_F(CloudPackageTest, FieldsGoOutInBucketOrder) {
  auto* package = new CloudPackage();
  // Adds every id in rising order as a byte field. Each field then takes exactly two bytes on the
  // wire, and the set includes the version and product the packer needs.
  for (uint32_t id = 0; id < kFieldCount; ++id) ASSERT_EQ(addByteField(*package, id, uint8_t(id)), 0);
  CloudPackageSet set;
  ASSERT_EQ(set.add(package), 0);
  const Bytes bytes = pack(set);
  std::vector<uint32_t> order;
  // Starts behind the head and the package length and steps from tag to tag. The shift drops the
  // type bits and leaves the id.
  for (size_t at = 12; at + 1 < bytes.size(); at += 2) order.push_back(bytes[at] >> 2);
  // The wire order depends on the buckets, neither on the ids nor on the order of adding, which
  // was 0 to 36. A change to how ids map to buckets would change the bytes sent and fail here.
  const std::vector<uint32_t> expected = {0,  11, 6,  22, 33, 31, 32, 12, 35, 20, 36, 5,  15, 21, 24, 13, 7,  2, 3,
                                          30, 10, 1,  18, 23, 25, 17, 29, 26, 28, 34, 9,  19, 14, 16, 8,  4,  27};
  EXPECT_EQ(order, expected);
  // Read back, every field is there once.
  CloudPackageSet back;
  ASSERT_EQ(unpackPackageSet(back, bytes.data(), bytes.size()), 0);
  EXPECT_EQ(back.getAt(0).getCount(), kFieldCount);
}

TEST_F(CloudPackageTest, UnknownIdsAreSkippedByTheirType) {
  // Ids 40, 41, 42 and 63 lie beyond the known range, so only the type tells how far to skip: 5,
  // 2, 5 and 7 bytes with the tag. A wrong skip would misread the version and product behind them.
  const Bytes body = {
      tag(40, 0), 1, 2, 3, 4,                              // number
      tag(41, 1), 9,                                       // byte
      tag(42, 2), 3, 'a', 'b', 'c',                        // short text
      tag(63, 3), 2, 0, 0, 0, 'x', 'y',                    // long text, little-endian length
      tag(kFieldVersion, 0), 0, 0, 0, 4,
      tag(kFieldProductType, 1), 0,
  };
  const Bytes buffer = frame({body});
  CloudPackageSet set;
  ASSERT_EQ(unpackPackageSet(set, buffer.data(), buffer.size()), 0);
  ASSERT_EQ(set.getSize(), 1u);
  EXPECT_EQ(set.getAt(0).getCount(), 2u);
  EXPECT_EQ(set.getAt(0).getField(kFieldVersion)->number(), 4u);
  // A number of 0 is still stored as a field, unlike a text of length 0.
  EXPECT_EQ(set.getAt(0).getField(kFieldProductType)->number(), 0u);
}

TEST_F(CloudPackageTest, RepeatedIdKeepsTheFirstValue) {
  // The second Sign is a long text and the first a short one, so a repeat is recognised by its id
  // even when the type differs.
  const Bytes body = {tag(kFieldVersion, 0), 0, 0, 0, 1, tag(kFieldVersion, 0), 0, 0, 0, 2,
                      tag(kFieldSign, 2),    1, 'a', tag(kFieldSign, 3), 1, 0, 0, 0, 'b'};
  const Bytes buffer = frame({body});
  CloudPackageSet set;
  ASSERT_EQ(unpackPackageSet(set, buffer.data(), buffer.size()), 0);
  EXPECT_EQ(set.getAt(0).getField(kFieldVersion)->number(), 1u);
  EXPECT_STREQ(set.getAt(0).getField(kFieldSign)->text(), "a");

  // Adding keeps the first too: numbers quietly, texts with -451.
  CloudPackage package;
  EXPECT_EQ(addIntField(package, kFieldIP, 7), 0);
  // The repeated number returns 0 just as the first did, so a caller cannot tell from the result
  // that 8 was dropped.
  EXPECT_EQ(addIntField(package, kFieldIP, 8), 0);
  EXPECT_EQ(package.getField(kFieldIP)->number(), 7u);
  EXPECT_EQ(addTextField(package, kFieldSign, "first"), 0);
  EXPECT_EQ(addTextField(package, kFieldSign, "second"), -451);
  // Sign is already present, yet null gives -1 and not -451, so null is reported ahead of the
  // repeat.
  EXPECT_EQ(addTextField(package, kFieldSign, nullptr), -1);
  EXPECT_STREQ(package.getField(kFieldSign)->text(), "first");
}

TEST_F(CloudPackageTest, EmptyTextOnTheWireGivesNoField) {
  // Both text forms with length 0 are consumed without ending the package, so the number behind
  // them is still read. The package has neither version nor product: the packer requires them, the
  // unpacker does not.
  const Bytes body = {tag(kFieldSign, 2), 0, tag(kFieldSpamUrl, 3), 0, 0, 0, 0, tag(kFieldIP, 0), 0, 0, 0, 9};
  const Bytes buffer = frame({body});
  CloudPackageSet set;
  ASSERT_EQ(unpackPackageSet(set, buffer.data(), buffer.size()), 0);
  EXPECT_EQ(set.getAt(0).getCount(), 1u);
  EXPECT_EQ(set.getAt(0).getField(kFieldIP)->number(), 9u);
}

TEST_F(CloudPackageTest, MalformedBuffersAreRefused) {
  // The well-formed counterpart to the table below, read at the end of the test.
  const Bytes good = frame({{tag(kFieldVersion, 0), 0, 0, 0, 1}, {tag(kFieldSign, 2), 2, 'o', 'k'}});
  const struct {
    const char* what;
    Bytes buffer;
  } cases[] = {
      {"empty", {}},
      {"shorter than the head", {0, 0, 0, 0, 0, 0, 0}},
      {"more packages than bytes", {0, 0, 0, 1, 0, 0, 0, 0}},
      {"package length past the end", [] {
         Bytes b = frame({{tag(kFieldIP, 1), 5}});
         // Offset 11 is the lowest byte of the package length, behind the 8-byte head and three
         // higher bytes.
         b[11] = 3;  // claims 3 bytes, 2 follow
         const uint32_t sum = byteSum(b.data() + 8, b.size() - 8);
         // The checksum has to match again, or the buffer would be refused for that and the length
         // check would go untested. One byte is enough, since the sum is only 3 + 53 + 5 = 61.
         b[7] = uint8_t(sum);
         return b;
       }()},
      {"number cut short", frame({{tag(kFieldIP, 0), 0, 0}})},
      {"byte value missing", frame({{tag(kFieldIP, 1)}})},
      {"short text past the package", frame({{tag(kFieldSign, 2), 5, 'a'}, {tag(kFieldIP, 1), 1}})},
      {"long text length past the package", frame({{tag(kFieldSign, 3), 0xFF, 0xFF, 0xFF, 0xFF, 'a'}})},
      {"long text length cut short", frame({{tag(kFieldSign, 3), 1, 0}})},
      {"unknown id value past the package", frame({{tag(50, 3), 9, 0, 0, 0}})},
  };
  for (const auto& c : cases) {
    // A fresh set for each case, so that size 0 shows this buffer left nothing behind.
    CloudPackageSet set;
    EXPECT_EQ(unpackPackageSet(set, c.buffer.data(), c.buffer.size()), kCloudErrFormat) << c.what;
    EXPECT_EQ(set.getSize(), 0u) << c.what;
  }
  CloudPackageSet set;
  EXPECT_EQ(unpackPackageSet(set, nullptr, 8), kCloudErrFormat);
  // Neither of these packages has both a version and a product, so the refusals above come from
  // the damage and not from absent fields.
  EXPECT_EQ(unpackPackageSet(set, good.data(), good.size()), 0);
  EXPECT_EQ(set.getSize(), 2u);
}

TEST_F(CloudPackageTest, ChecksumCoversEveryByteAfterTheHead) {
  CloudPackageSet set;
  auto* package = versioned();
  addTextField(*package, kFieldUrlDomain, "example.com");
  set.add(package);
  const Bytes bytes = pack(set);
  // Flipping the lowest bit moves the byte sum by exactly one up or down, so no single change can
  // go unnoticed. Each round starts from a new copy, so changes never add up and cancel out.
  for (size_t i = 8; i < bytes.size(); ++i) {
    Bytes changed = bytes;
    changed[i] ^= 0x01;
    CloudPackageSet back;
    EXPECT_EQ(unpackPackageSet(back, changed.data(), changed.size()), kCloudErrFormat) << i;
  }
  // The head is not summed: the stored checksum is the sum from offset 8.
  const uint32_t stored = (uint32_t{bytes[4]} << 24) | (uint32_t{bytes[5]} << 16) | (uint32_t{bytes[6]} << 8) | bytes[7];
  EXPECT_EQ(stored, byteSum(bytes.data() + 8, bytes.size() - 8));
}

TEST_F(CloudPackageTest, PackageWithoutVersionOrProductIsNotPacked) {
  // Each round keeps one of the two necessary fields and leaves out the other.
  for (uint32_t kept : {kFieldVersion, kFieldProductType}) {
    // Without this the second round could find the messages traced by the first and pass on them.
    host().clearTraces();
    CloudPackageSet set;
    // A complete package goes first, so the faulty one has index 1, the number the trace names.
    // One such package is enough to keep the whole set from being packed.
    set.add(versioned());
    auto* partial = new CloudPackage();
    addIntField(*partial, kept, 1);
    set.add(partial);
    // Neither start value is what a failed pack should leave, so the checks below show that the
    // packer resets both outputs.
    uint8_t* buffer = reinterpret_cast<uint8_t*>(1);
    uint64_t size = 5;
    packPackageSet(set, &buffer, &size);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0u);
    std::string traced;
    // The lines are joined so that the searches do not depend on how many traces there are or
    // where they stand.
    for (const auto& line : host().traces()) traced += line.text + "\n";
    EXPECT_NE(traced.find("[Cloud] Error - missing necessary fields. Not packing"), std::string::npos) << traced;
    EXPECT_NE(traced.find("[Cloud] Error packing package number 1"), std::string::npos) << traced;
  }
}

TEST_F(CloudPackageTest, TextForm) {
  CloudPackage package;
  addByteField(package, kFieldCaughtFilter, kCaughtRbl);
  addIntField(package, kFieldVersion, 3);
  ascommon::sstring text;
  uint64_t length = 0;
  ASSERT_EQ(packageToText(package, text, &length), 0);
  EXPECT_STREQ(text.c_str(), "{\"CaughtFilter\" : \"RBL\", \"Version\" : \"3\"}");
  EXPECT_EQ(length, text.length());

  // Caught filter 8 still has a name, while 9 has none and is shown as a number. 4000000000 lies
  // above the signed 32-bit maximum of 2147483647, so it must be printed unsigned. A field without
  // a value shows a question mark.
  const struct {
    CloudField field;
    const char* text;
  } fields[] = {
      {CloudField(kFieldCaughtFilter, uint8_t{8}), "\"CaughtFilter\" : \"Other\""},
      {CloudField(kFieldCaughtFilter, uint8_t{9}), "\"CaughtFilter\" : \"9\""},
      {CloudField(kFieldIP, uint32_t{4000000000u}), "\"IP\" : \"4000000000\""},
      {CloudField(kFieldSign, "name", 4), "\"Sign\" : \"name\""},
      {CloudField(kFieldSign, kTypeShortText, kNoValue), "\"Sign\" : \"?\""},
  };
  for (const auto& f : fields) {
    ascommon::sstring one;
    ASSERT_EQ(fieldToText(f.field, one), 0);
    EXPECT_STREQ(one.c_str(), f.text);
  }
}

TEST_F(CloudPackageTest, DumpedFields) {
  const CloudField text(kFieldSign, "abc", 3);
  char withAddress[64];
  // The dump contains the address of the text, which differs from run to run, so the expected line
  // is built from the field itself.
  std::snprintf(withAddress, sizeof withAddress, "28 - %p[abc]-3; ", static_cast<const void*>(text.text()));
  const CloudField number(kFieldIP, uint32_t{7});
  const CloudField byte(kFieldCharsetId, uint8_t{2});
  const CloudField none(kFieldSign, kTypeLongText, kNoValue);
  const struct {
    // Only a reference is kept, so the fields have to be named objects that outlive the table.
    const CloudField& field;
    // A number or byte is dumped as id, value and type number, so 7 as a 32-bit number ends in 0
    // and the byte ends in 1. Without a value only the id and the type follow.
    std::string text;
  } cases[] = {{number, "13 - 7-0; "}, {byte, "17 - 2-1; "}, {none, "28 - 3; "}, {text, withAddress}};
  for (const auto& c : cases) {
    char* dumped = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&dumped, &size);
    ASSERT_TRUE(out);
    dumpField(c.field, out);
    // The stream must be closed before the text is read, because open_memstream sets the pointer
    // and size only on a flush or close. The buffer then belongs to the caller, who frees it.
    std::fclose(out);
    EXPECT_EQ(std::string(dumped, size), c.text);
    std::free(dumped);
  }
}

TEST_F(CloudPackageTest, CopiesAreDeepAndValuelessFieldsBecomeInvalid) {
  CloudField text(kFieldSign, "abc", 3);
  CloudField copy(text);
  EXPECT_EQ(copy.id(), kFieldSign);
  // Different addresses with equal text show that the copy has its own buffer and does not share
  // the source's.
  EXPECT_NE(copy.text(), text.text());
  EXPECT_STREQ(copy.text(), "abc");
  CloudField empty(kFieldSign, kTypeShortText, kNoValue);
  CloudField invalid(empty);
  // Copying a field without a value does not keep its id or type. The copy gets kFieldCount, one
  // past the last valid id, for which getFieldName returns null.
  EXPECT_EQ(invalid.id(), kFieldCount);
  EXPECT_EQ(invalid.type(), kTypeInvalid);
  EXPECT_FALSE(invalid.hasValue());
  EXPECT_EQ(getFieldName(kFieldCount), nullptr);
  EXPECT_STREQ(getFieldName(kFieldSpamUrl), "SpamUrl");
  EXPECT_STREQ(getFieldName(kFieldCaughtFilter), "CaughtFilter");

  CloudPackage package;
  addTextField(package, kFieldUrlDomain, "a.b");
  CloudPackage deep(package);
  // Copying a package copies its fields as well, so changing or destroying one package leaves the
  // other's fields alone.
  EXPECT_NE(deep.getField(kFieldUrlDomain), package.getField(kFieldUrlDomain));
  EXPECT_STREQ(deep.getField(kFieldUrlDomain)->text(), "a.b");
}

TEST_F(CloudPackageTest, FramedTextsAndHex) {
  // The first four bytes, lowest first, count everything behind them: the kind (1), a length and
  // "hi" (4 + 2), then a length and "!" (4 + 1), which makes 12.
  const Bytes record = {12, 0, 0, 0, 7, 2, 0, 0, 0, 'h', 'i', 1, 0, 0, 0, '!'};
  SFramedTexts texts;
  ASSERT_EQ(readFramedTexts(record.data(), record.size(), &texts), 0);
  EXPECT_EQ(texts.kind, 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(texts.first), texts.firstLength), "hi");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(texts.second), texts.secondLength), "!");
  Bytes wrongLength = record;
  // Claims one byte more than the record has after its length.
  wrongLength[0] = 13;
  EXPECT_EQ(readFramedTexts(wrongLength.data(), wrongLength.size(), &texts), kCloudErrFormat);
  Bytes textPastEnd = record;
  // Offset 11 is the lowest byte of the second text's length. The outer length still fits, but the
  // text now wants two bytes where one is left.
  textPastEnd[11] = 2;
  EXPECT_EQ(readFramedTexts(textPastEnd.data(), textPastEnd.size(), &texts), kCloudErrFormat);

  const uint8_t bytes[] = {0x00, 0xAB, 0x7F};
  ascommon::sstring text;
  ASSERT_EQ(hexEncode(bytes, 3, text), 0);
  // Encoding writes capitals, while the decoding below accepts both cases and returns the number
  // of bytes written.
  EXPECT_STREQ(text.c_str(), "00AB7F");
  uint8_t back[3] = {};
  EXPECT_EQ(hexDecode("00ab7F", 6, back), 3);
  EXPECT_EQ(Bytes(back, back + 3), Bytes(bytes, bytes + 3));
  // A lone digit makes no whole byte and gives 0, not an error. Characters that are not hex digits
  // are a format error.
  EXPECT_EQ(hexDecode("A", 1, back), 0);
  EXPECT_EQ(hexDecode("zz", 2, back), kCloudErrFormat);
}

// ---- Fill routines -------------------------------------------------------------

class CloudFillTest : public CloudPackageTest {
 protected:
  // The stores' texts come from the test host: free them while it is in force.
  void TearDown() override {
    // googletest destroys the fixture's members only after TearDown has returned, so their
    // destructors would run too late for this.
    item.Clear();
    output.Clear();
    CloudPackageTest::TearDown();
  }
  // Holds what the filters found for a message, while the store below supplies the threshold the
  // scores are compared with.
  orvelhost::CPropertyStore item;
  orvelhost::CPropertyStore output;
};

TEST_F(CloudFillTest, RblResultAboveTheThreshold) {
  CloudPackage package;
  item.Set(nsBBItem::EmlRblScore, BB_TYPE_INT, 0, 1000);
  EXPECT_EQ(addRblResult(package, &item, &output), 0);  // not above the default 1000
  item.Set(nsBBItem::EmlRblScore, BB_TYPE_INT, 0, 1001);
  item.SetText(nsBBItem::EmlRblListedAddress, "10.20.30.40");
  item.SetText(nsBBItem::EmlRblServer, "bl.example");
  EXPECT_EQ(addRblResult(package, &item, &output), 1);
  EXPECT_EQ(package.getField(kFieldCaughtFilter)->number(), kCaughtRbl);
  // The first number of the address goes into the highest byte: 10, 20, 30 and 40 are 0x0A, 0x14,
  // 0x1E and 0x28.
  EXPECT_EQ(package.getField(kFieldRBLSpamIP)->number(), 0x0A141E28u);
  EXPECT_STREQ(package.getField(kFieldRBLServer)->text(), "bl.example");

  CloudPackage partial;
  // A threshold in the output store replaces the default, so a score of 600 is now enough.
  output.Set(nsBBOutput::EmlThreshold, BB_TYPE_INT, 0, 500);
  item.Set(nsBBItem::EmlRblScore, BB_TYPE_INT, 0, 600);
  // With only three numbers the address cannot be converted. That field and the server are left
  // out, but the result still counts as caught.
  item.SetText(nsBBItem::EmlRblListedAddress, "10.20.30");
  item.Remove(nsBBItem::EmlRblServer);
  EXPECT_EQ(addRblResult(partial, &item, &output), 1);
  EXPECT_EQ(partial.getField(kFieldRBLSpamIP), nullptr);
  EXPECT_EQ(partial.getField(kFieldRBLServer), nullptr);
}

TEST_F(CloudFillTest, FilterResults) {
  // On an empty item each of these routines returns 0 and adds no field. A result of 1 in the
  // blocks below means the filter hit and its fields were added.
  CloudPackage none;
  EXPECT_EQ(addSurblResult(none, &item), 0);
  EXPECT_EQ(addApmResult(none, &item, &output), 0);  // absent score is -1
  EXPECT_EQ(addSignatureResult(none, &item), 0);
  EXPECT_EQ(addBwMultiResult(none, &item), 0);
  EXPECT_EQ(addUrlResult(none, &item), 0);
  EXPECT_EQ(none.getCount(), 0u);

  item.Set(nsBBItem::EmlSurblHit, BB_TYPE_BYTE, 0, 1);
  item.SetText(nsBBItem::EmlSurblListName, "surbl.example");
  item.SetText(nsBBItem::EmlSurblListedDomain, "bad.example");
  CloudPackage surbl;
  EXPECT_EQ(addSurblResult(surbl, &item), 1);
  EXPECT_EQ(surbl.getField(kFieldCaughtFilter)->number(), kCaughtSurbl);
  EXPECT_STREQ(surbl.getField(kFieldSurblServer)->text(), "surbl.example");
  EXPECT_STREQ(surbl.getField(kFieldSurblDomain)->text(), "bad.example");

  output.Set(nsBBOutput::EmlThreshold, BB_TYPE_INT, 0, 100);
  item.Set(nsBBItem::EmlApmScore, BB_TYPE_INT, 0, 150);
  item.SetText(nsBBItem::EmlApmHitFlags, "NMHIT");
  CloudPackage apm;
  EXPECT_EQ(addApmResult(apm, &item, &output), 1);
  EXPECT_EQ(apm.getField(kFieldApmScore)->number(), 150u);
  EXPECT_STREQ(apm.getField(kFieldApmFlags)->text(), "NMHIT");

  item.SetText(nsBBItem::EmlSignatureName, "sig-1");
  item.Set(nsBBItem::EmlSignatureScore, BB_TYPE_INT, 0, 77);
  CloudPackage sign;
  EXPECT_EQ(addSignatureResult(sign, &item), 1);
  EXPECT_EQ(sign.getField(kFieldCaughtFilter)->number(), kCaughtSgn);
  EXPECT_STREQ(sign.getField(kFieldSign)->text(), "sig-1");
  EXPECT_EQ(sign.getField(kFieldAsslScore)->number(), 77u);

  item.Set(nsBBItem::EmlMultiTooLarge, BB_TYPE_BYTE, 0, 1);
  CloudPackage multi;
  EXPECT_EQ(addBwMultiResult(multi, &item), 1);
  EXPECT_EQ(multi.getField(kFieldCaughtFilter)->number(), kCaughtMulti);
  // The flag set for the previous block is still on the item, so both conditions hold now and the
  // white list decides the caught filter.
  item.Set(nsBBItem::EmlBWWhitelisted, BB_TYPE_BYTE, 0, 1);
  CloudPackage bw;
  EXPECT_EQ(addBwMultiResult(bw, &item), 1);
  EXPECT_EQ(bw.getField(kFieldCaughtFilter)->number(), kCaughtBw);

  item.Set(nsBBItem::EmlUrlHit, BB_TYPE_BYTE, 0, 1);
  item.SetText(nsBBItem::EmlUrlDomain, "spam.example");
  CloudPackage url;
  EXPECT_EQ(addUrlResult(url, &item), 1);
  EXPECT_EQ(url.getField(kFieldCaughtFilter)->number(), kCaughtUrl);
  EXPECT_STREQ(url.getField(kFieldSpamUrl)->text(), "spam.example");

  // A second result keeps the first CaughtFilter.
  EXPECT_EQ(addUrlResult(sign, &item), 1);
  // The URL fill still returns 1, but the number added first stays. When several filters hit, the
  // order of the fill calls therefore decides which one is reported.
  EXPECT_EQ(sign.getField(kFieldCaughtFilter)->number(), kCaughtSgn);
}

TEST_F(CloudFillTest, SqmdFieldsFromTheItemsText) {
  CloudPackage package;
  // An item without the text gives a negative result here, where the filter routines return 0 for
  // nothing found.
  EXPECT_EQ(addSqmdFields(package, &item), -3);

  // The values take the whole route: they are encoded to text, the text is stored on the item, and
  // addSqmdFields reads it back into package fields.
  sqmdutils::SQMDData data;
  data.Version = 4;
  data.FuzzyBodyBS = 16;
  data.MultipleURLs = 1;
  data.IP = 0x7F000001;
  data.CharsetId = 2;
  data.UrlsCount = 5;
  data.ImagesCount = 2;
  data.IsFromAddrInBody = 1;
  std::snprintf(data.FuzzyBody, sizeof data.FuzzyBody, "abcdef");
  std::snprintf(data.FuzzySubject, sizeof data.FuzzySubject, "subj");
  std::snprintf(data.UrlDomain, sizeof data.UrlDomain, "www.example.com");
  std::snprintf(data.FromDomain, sizeof data.FromDomain, "example.org");
  std::snprintf(data.MidMD5, sizeof data.MidMD5, "mid123");
  std::snprintf(data.ImagesMD5, sizeof data.ImagesMD5, "img456789");
  char text[sqmdutils::kSqmdMaxText + 1];
  uint32_t length = 0;
  // Fatal, because the text buffer has no defined content if encoding fails.
  ASSERT_EQ(sqmdutils::encodeSqmd(data, text, sizeof text, &length), 0);
  item.SetText(nsBBItem::EmlSqmdText, text);

  EXPECT_EQ(addSqmdFields(package, &item), 1);
  EXPECT_EQ(package.getField(kFieldFuzzyBodyBS)->number(), 16u);
  EXPECT_EQ(package.getField(kFieldMultipleUrls)->number(), 1u);
  EXPECT_STREQ(package.getField(kFieldFuzzyBodyString)->text(), "abcdef");
  EXPECT_STREQ(package.getField(kFieldUrlDomain)->text(), "www.example.com");
  EXPECT_STREQ(package.getField(kFieldFromDomain)->text(), "example.org");
  EXPECT_EQ(package.getField(kFieldIP)->number(), 0x7F000001u);
  EXPECT_STREQ(package.getField(kFieldMidMD)->text(), "mid123");
  // Nothing above sets a headers digest, yet the field is present and holds six letters "a".
  EXPECT_STREQ(package.getField(kFieldSumHeadersMD)->text(), "aaaaaa");
  EXPECT_EQ(package.getField(kFieldCharsetId)->number(), 2u);
  EXPECT_EQ(package.getField(kFieldUrlsCount)->number(), 5u);
  EXPECT_EQ(package.getField(kFieldImagesCount)->number(), 2u);
  EXPECT_STREQ(package.getField(kFieldImagesMD)->text(), "img456789");
  EXPECT_EQ(package.getField(kFieldIsFromAddrInBody)->number(), 1u);

  // Without images there is no images digest.
  data.ImagesCount = 0;
  // The digest text is still set in data, so its absence below follows from the image count of 0
  // alone.
  ASSERT_EQ(sqmdutils::encodeSqmd(data, text, sizeof text, &length), 0);
  item.SetText(nsBBItem::EmlSqmdText, text);
  // A new package is needed, because the earlier one already holds an images digest from the first
  // fill.
  CloudPackage noImages;
  EXPECT_EQ(addSqmdFields(noImages, &item), 1);
  EXPECT_EQ(noImages.getField(kFieldImagesMD), nullptr);
}

}  // namespace
