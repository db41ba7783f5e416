// The SQMD query package: text form, round trips per version, check digit,
// bounds of the decoder, the map form and the dumps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engines/clouddata/sqmdutils.h"
#include "support/test_host.h"

namespace {

using namespace sqmdutils;

// Checks that an SQMDData record survives being written as text and read back, and that damaged
// text is refused with the right code. sample() fills a record for one version, encode() turns it
// into text and decode() reads that into a second record for comparison. Tests that aim at an
// error behind the check digit pass the damaged text through checked(), since a stale digit would
// be reported instead. The last tests take the same record through the map form and the dumps.
class SqmdTest : public orvel_test::TestHostFixture {};

// Tests set one field several times, so it is zeroed first; otherwise the tail of a longer text
// would follow a shorter one. The strict bound keeps room for the NUL. A failed ASSERT leaves only
// this helper, and the calling test goes on with the old field.
void setText(char* field, size_t size, const std::string& text) {
  ASSERT_LT(text.size(), size);
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size());
}

SQMDData sample(uint32_t version) {
  SQMDData d;
  d.Version = version;
  d.Product = 0;
  d.QueryType = 2;
  // 32 is one of the sizes version 4 has a code for; the older versions are expected to carry 96
  // unchanged.
  d.FuzzyBodyBS = version >= 4 ? 32 : 96;
  d.MultipleURLs = 1;
  d.SameFromTo = 1;
  d.FileSize = 123456;
  d.CharsetId = 2;
  d.ExistAttach = 1;
  d.UrlsCount = 6;
  d.PartsCount = 3;
  d.isQuotedPrintable = 1;
  d.isListHeaders = 0;
  // 74 characters, more than the 60 of the first segment, so the body is written as two segments
  // of 60 and 14.
  setText(d.FuzzyBody, sizeof d.FuzzyBody, std::string(70, 'q') + "tail");
  setText(d.FuzzySubject, sizeof d.FuzzySubject, "subject12");
  setText(d.UrlDomain, sizeof d.UrlDomain, "www.shop.example.com");
  setText(d.FromDomain, sizeof d.FromDomain, "mail.example.org");
  d.IP = 0xC0A80101;
  setText(d.MidMD5, sizeof d.MidMD5, "a1b2c3");
  // Two characters short of the six that come back, so that the round trip shows the padding.
  setText(d.SumHeadersMD5, sizeof d.SumHeadersMD5, "d4e5");
  setText(d.FromMD5, sizeof d.FromMD5, "f6g7h8");
  setText(d.ImagesMD5, sizeof d.ImagesMD5, "img012345");
  d.ImagesCount = 3;
  d.IsFromAddrInBody = 1;
  return d;
}

// Uses EXPECT because gtest's ASSERT returns without a value, which a function returning a string
// does not allow. The strlen check proves that the NUL stands right after the counted characters.
std::string encode(const SQMDData& d) {
  char text[kSqmdMaxText + 1];
  uint32_t length = 0;
  EXPECT_EQ(encodeSqmd(d, text, sizeof text, &length), 0);
  EXPECT_EQ(std::strlen(text), length);
  return std::string(text, length);
}

// The text with its check digit made right again.
std::string checked(std::string text) {
  // The digit at index 1 is not part of its own sum, so it can be computed while the stale one is
  // still in place. The text must have at least two characters.
  text[1] = sqmdCheckDigit(text.data(), static_cast<uint32_t>(text.size()));
  return text;
}

int32_t decode(const std::string& text, SQMDData& d) {
  return decodeSqmd(text.data(), static_cast<uint32_t>(text.size()), d);
}

// Fields that a version does not carry must come back as zero or empty, although sample() sets
// them for every version.
TEST_F(SqmdTest, RoundTripsForEveryVersion) {
  for (uint32_t version = 0; version <= 4; ++version) {
    SCOPED_TRACE(version);
    const SQMDData in = sample(version);
    const std::string text = encode(in);
    // On success verifySqmd returns the version itself, so 0 here means version 0, while 0 from
    // decodeSqmd means success.
    EXPECT_EQ(verifySqmd(text.data(), static_cast<uint32_t>(text.size())), static_cast<int32_t>(version));
    SQMDData out;
    ASSERT_EQ(decode(text, out), 0) << text;
    EXPECT_EQ(out.Version, version);
    EXPECT_EQ(out.Product, 0u);
    EXPECT_EQ(out.QueryType, 2u);
    EXPECT_EQ(out.FuzzyBodyBS, in.FuzzyBodyBS);
    EXPECT_EQ(out.MultipleURLs, 1);
    EXPECT_EQ(out.SameFromTo, 1);
    // Version 0 counts in units of 1024 bytes and drops the remainder: 123456 becomes 120.
    EXPECT_EQ(out.FileSize, version == 0 ? 123456u / 1024 : 123456u);
    EXPECT_STREQ(out.FuzzyBody, in.FuzzyBody);
    EXPECT_STREQ(out.FuzzySubject, "subject12");
    EXPECT_STREQ(out.UrlDomain, "www.shop.example.com");
    EXPECT_STREQ(out.FromDomain, "mail.example.org");
    EXPECT_EQ(out.IP, 0xC0A80101u);
    EXPECT_STREQ(out.MidMD5, "a1b2c3");
    EXPECT_STREQ(out.SumHeadersMD5, "d4e5aa");  // padded with 'a'
    EXPECT_STREQ(out.FromMD5, "f6g7h8");
    // Flags from version 2, the images part from version 3.
    const bool flags = version >= 2;
    EXPECT_EQ(out.CharsetId, flags ? 2 : 0);
    EXPECT_EQ(out.ExistAttach, flags ? 1 : 0);
    EXPECT_EQ(out.UrlsCount, flags ? 6 : 0);
    EXPECT_EQ(out.PartsCount, flags ? 3 : 0);
    EXPECT_EQ(out.isQuotedPrintable, flags ? 1 : 0);
    const bool images = version >= 3;
    EXPECT_EQ(out.ImagesCount, images ? 3 : 0);
    EXPECT_EQ(out.IsFromAddrInBody, images ? 1 : 0);
    EXPECT_STREQ(out.ImagesMD5, images ? "img012345" : "");
  }
}

// A block size without a code is no error: encoding still succeeds and the size comes back as 0.
TEST_F(SqmdTest, DesktopProductAndBlockSizeCodes) {
  for (uint32_t size : {0u, 1u, 16u, 17u, 32u, 33u, 64u}) {
    SQMDData in = sample(4);
    in.Product = 1;
    in.FuzzyBodyBS = size;
    SQMDData out;
    ASSERT_EQ(decode(encode(in), out), 0);
    EXPECT_EQ(out.Product, 1u);
    EXPECT_EQ(out.FuzzyBodyBS, size == 64 ? 0u : size) << size;  // no code for 64
  }
}

// In units of 1024 bytes the two sizes are 2048 and 51200. Both exceed 935, so they give the same
// two characters at index 8.
TEST_F(SqmdTest, VersionZeroFileSizeIsCappedAt935) {
  SQMDData d = sample(0);
  for (uint32_t size : {2u * 1024 * 1024, 50u * 1024 * 1024}) {
    d.FileSize = size;
    const std::string text = encode(d);
    EXPECT_EQ(text.substr(8, 2), "9z");
    SQMDData out;
    ASSERT_EQ(decode(text, out), 0);
    EXPECT_EQ(out.FileSize, 935u);
  }
}

TEST_F(SqmdTest, FuzzyBodyOf60And61Characters) {
  SQMDData d = sample(4);
  setText(d.FuzzyBody, sizeof d.FuzzyBody, std::string(60, 'b'));
  std::string text = encode(d);
  // A body of exactly 60 fills the first segment, and the empty second one is written as the
  // marker x0x, which the decoder must turn back into nothing. The length is 1 + 60 + 5 = 66.
  EXPECT_EQ(text.substr(12, 66), "." + std::string(60, 'b') + ".x0x.");
  SQMDData out;
  ASSERT_EQ(decode(text, out), 0);
  EXPECT_EQ(std::string(out.FuzzyBody), std::string(60, 'b'));

  setText(d.FuzzyBody, sizeof d.FuzzyBody, std::string(60, 'b') + "z");
  text = encode(d);
  // One character more and the second segment holds real text, so the marker must be gone.
  EXPECT_EQ(text.substr(12, 64), "." + std::string(60, 'b') + ".z.");
  ASSERT_EQ(decode(text, out), 0);
  EXPECT_EQ(std::string(out.FuzzyBody), std::string(60, 'b') + "z");

  // An empty body and a second segment that holds a zero both come back.
  for (const std::string& body : {std::string(), std::string(60, 'c') + "a0b", std::string(100, 'd')}) {
    setText(d.FuzzyBody, sizeof d.FuzzyBody, body);
    ASSERT_EQ(decode(encode(d), out), 0) << body;
    EXPECT_EQ(std::string(out.FuzzyBody), body);
  }
}

TEST_F(SqmdTest, DomainsLoseDoubledDotsAndEmptyOnesKeepTheirPlace) {
  SQMDData d = sample(4);
  setText(d.UrlDomain, sizeof d.UrlDomain, ".a..b.");
  setText(d.FromDomain, sizeof d.FromDomain, "");
  const std::string text = encode(d);
  const std::string subject = "subject12.";
  // Start of the URL domain, just behind the dot that closes the subject.
  const size_t at = text.find(subject) + subject.size();
  EXPECT_EQ(text.substr(at, 5), "a.b..");  // "a.b." then the empty From domain's dot
  SQMDData out;
  ASSERT_EQ(decode(text, out), 0);
  EXPECT_STREQ(out.UrlDomain, "a.b");
  EXPECT_STREQ(out.FromDomain, "");
  // The IP follows the domains, so a right value shows that the empty one did not shift the fields
  // after it.
  EXPECT_EQ(out.IP, 0xC0A80101u);

  setText(d.UrlDomain, sizeof d.UrlDomain, "");
  setText(d.FromDomain, sizeof d.FromDomain, "x.y");
  ASSERT_EQ(decode(encode(d), out), 0);
  EXPECT_STREQ(out.UrlDomain, "");
  EXPECT_STREQ(out.FromDomain, "x.y");
}

// Version 3 does not refuse type 8 but writes it as type 0, so the record comes back with another
// type and no error.
TEST_F(SqmdTest, QueryTypeEightNeedsVersionFour) {
  SQMDData d = sample(3);
  d.QueryType = 8;
  SQMDData out;
  ASSERT_EQ(decode(encode(d), out), 0);
  EXPECT_EQ(out.QueryType, 0u);
  EXPECT_STREQ(getQueryTypeName(out.QueryType), "SQMDDetectedSpam");
  d.Version = 4;
  ASSERT_EQ(decode(encode(d), out), 0);
  EXPECT_EQ(out.QueryType, 8u);
  EXPECT_STREQ(getQueryTypeName(out.QueryType), "SQMDDetectedSpamSurbl");
  EXPECT_STREQ(getQueryTypeName(11), "unknown");
  EXPECT_STREQ(getProductName(0), "SQMDServer");
  EXPECT_STREQ(getProductName(2), "unknown");
}

TEST_F(SqmdTest, CheckDigitAndVersionErrors) {
  const std::string text = encode(sample(4));
  SQMDData out;
  // Adding 1 to one character moves the sum by 1, which always changes its remainder modulo 36. At
  // index 0 the version letter becomes an unsupported one, yet the checksum error is expected, so
  // the digit is tested before the version.
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 1) continue;
    std::string changed = text;
    changed[i] = static_cast<char>(changed[i] + 1);
    EXPECT_EQ(decode(changed, out), kSqmdChecksum) << i;
  }
  std::string v5 = text;
  v5[0] = 'f';
  EXPECT_EQ(decode(checked(v5), out), kSqmdVersion);
  v5[0] = 'A';  // below 'a': no version either
  // The temporary string lives until the whole expression is done, so its pointer holds during the
  // call.
  EXPECT_EQ(verifySqmd(checked(v5).data(), static_cast<uint32_t>(v5.size())), kSqmdVersion);
  EXPECT_EQ(decode("aaaaaaaaa", out), kSqmdShort);
  EXPECT_EQ(verifySqmd(text.data(), 9), kSqmdShort);
  std::string noDot = text;
  // In a version 4 text the dot before the body stands at index 12.
  noDot[12] = 'x';
  EXPECT_EQ(decode(checked(noDot), out), kSqmdNoDot);
  EXPECT_STREQ(getSqmdErrorText(kSqmdChecksum), "wrong checksum");
  EXPECT_STREQ(getSqmdErrorText(kSqmdNoDot), "was expecting a dot after the first 10 characters");
  EXPECT_STREQ(getSqmdErrorText(-42), "unknown return code ");
}

TEST_F(SqmdTest, NegativeSumGivesADigitTheDecoderAccepts) {
  SQMDData d = sample(4);
  // As a signed char each of these is -128. The 110 of them add up to -14080, enough to outweigh
  // the ASCII characters in the rest of the text.
  setText(d.FuzzyBody, sizeof d.FuzzyBody, std::string(100, '\x80'));
  setText(d.FuzzySubject, sizeof d.FuzzySubject, std::string(10, '\x80'));
  const std::string text = encode(d);
  int64_t sum = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (i != 1) sum += static_cast<signed char>(text[i]);
  ASSERT_LT(sum, 0);
  const char digit = text[1];
  EXPECT_TRUE((digit >= 'a' && digit <= 'z') || (digit >= '0' && digit <= '9')) << int(digit);
  // The % operator keeps the sign, so 36 is added and the remainder taken again: -1 gives 35, and
  // -36 gives 0 instead of 36.
  EXPECT_EQ(base36Value(digit), static_cast<uint32_t>(((sum % 36) + 36) % 36));
  SQMDData out;
  EXPECT_EQ(decode(text, out), 0);
  EXPECT_EQ(std::string(out.FuzzyBody), std::string(100, '\x80'));
}

TEST_F(SqmdTest, OverlongFieldsAreRefusedAndImagesDigestIsCut) {
  const std::string text = encode(sample(4));
  SQMDData out;
  // The images digest takes the rest of the text, at most 9 characters.
  ASSERT_EQ(decode(checked(text + "extra"), out), 0);
  EXPECT_STREQ(out.ImagesMD5, "img012345");

  const size_t subject = text.find("subject12.");
  std::string longSubject = text;
  // 9 + 2 = 11 characters, over the limit of 10.
  longSubject.insert(subject, "xx");
  EXPECT_EQ(decode(checked(longSubject), out), kSqmdSubjectTooLong);
  const size_t from = text.find("mail.example.org");
  std::string longFrom = text;
  // 16 + 20 = 36 characters, over the limit of 32.
  longFrom.insert(from, std::string(20, 'm'));
  EXPECT_EQ(decode(checked(longFrom), out), kSqmdFromDomainTooLong);
  const size_t url = text.find("www.shop");
  std::string longUrl = text;
  // 20 + 30 = 50 characters, over the limit of 40.
  longUrl.insert(url, std::string(30, 'w'));
  EXPECT_EQ(decode(checked(longUrl), out), kSqmdUrlDomainTooLong);
  std::string longBody = text;
  // Index 14 lies inside the first body segment. The body grows to 74 + 40 = 114 characters, over
  // the limit of 100.
  longBody.insert(14, std::string(40, 'q'));
  EXPECT_EQ(decode(checked(longBody), out), kSqmdBodyTooLong);

  // Every prefix with a right check digit ends in an answer, never a read
  // past its end.
  for (size_t n = 10; n < text.size(); ++n) {
    const int32_t result = decode(checked(text.substr(0, n)), out);
    EXPECT_NE(result, kSqmdChecksum) << n;
    // The last 9 characters are the images digest, which may be shorter. Only a prefix that ends
    // before the digest's place must be reported as short.
    if (n < text.size() - 9) {
      EXPECT_EQ(result, kSqmdShort) << n;
    }
  }
}

TEST_F(SqmdTest, EncoderIsGivenItsOutputSize) {
  SQMDData d = sample(4);
  // One byte less than the longest text and its NUL need. The sample's text is shorter than that,
  // yet it is refused: the encoder goes by the worst case, not by the actual length.
  char small[kSqmdMaxText];
  // Starts at 7 so that the 0 below proves the encoder wrote it.
  uint32_t length = 7;
  EXPECT_EQ(encodeSqmd(d, small, sizeof small, &length), kSqmdOutputTooSmall);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(encodeSqmd(d, nullptr, 500, &length), kSqmdOutputTooSmall);
  // Every text at its longest fits the documented size.
  setText(d.FuzzyBody, sizeof d.FuzzyBody, std::string(100, 'b'));
  setText(d.FuzzySubject, sizeof d.FuzzySubject, std::string(10, 's'));
  setText(d.UrlDomain, sizeof d.UrlDomain, std::string(40, 'u'));
  setText(d.FromDomain, sizeof d.FromDomain, std::string(32, 'f'));
  char text[kSqmdMaxText + 1];
  ASSERT_EQ(encodeSqmd(d, text, sizeof text, &length), 0);
  EXPECT_EQ(length, kSqmdMaxText);
  // Texts that fill their fields without a NUL are read to the field's end.
  std::memset(d.ImagesMD5, 'i', sizeof d.ImagesMD5);
  std::memset(d.MidMD5, 'm', sizeof d.MidMD5);
  ASSERT_EQ(encodeSqmd(d, text, sizeof text, &length), 0);
  EXPECT_LE(length, kSqmdMaxText);
}

TEST_F(SqmdTest, MapForm) {
  const std::string text = encode(sample(4));
  ascommon::CMap<ascommon::sstring, ascommon::sstring> map;
  ASSERT_EQ(decodeSqmdToMap(text.data(), static_cast<uint32_t>(text.size()), map, false), 0);
  // One entry for each field that sample() sets.
  EXPECT_EQ(map.getCount(), 24u);
  const struct {
    const char* name;
    const char* value;
  } expected[] = {{"Version", "4"},          {"Product", "0"},          {"QueryType", "2"},
                  {"FileSize", "123456"},    {"UrlsCount", "6"},        {"IP", "3232235777"},
                  {"FromDomain", "mail.example.org"}, {"ImagesMD5", "img012345"}, {"IsFromAddrInBody", "1"}};
  for (const auto& e : expected) {
    const ascommon::sstring* value = map.lookup(ascommon::sstring(e.name));
    ASSERT_TRUE(value) << e.name;
    EXPECT_STREQ(value->c_str(), e.value) << e.name;
  }
  // With the last argument true no text is needed, and the same 24 names are filled with a
  // placeholder.
  ASSERT_EQ(decodeSqmdToMap(nullptr, 0, map, true), 0);
  EXPECT_EQ(map.getCount(), 24u);
  EXPECT_STREQ(map.lookup(ascommon::sstring("FuzzyBody"))->c_str(), "NoN");
  // An error leaves the map as it was.
  EXPECT_EQ(decodeSqmdToMap("short", 5, map, false), kSqmdShort);
  // Still the placeholder from the call before, not a partly decoded value.
  EXPECT_STREQ(map.lookup(ascommon::sstring("Version"))->c_str(), "NoN");
}

TEST_F(SqmdTest, Dumps) {
  const SQMDData d = sample(4);
  char buffer[2048];
  const int32_t n = formatSqmdData(buffer, sizeof buffer, d);
  const std::string text(buffer);
  EXPECT_EQ(static_cast<size_t>(n), text.size());
  // rfind from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(text.rfind("[SQMD] Created the following SQMD data structure:\n", 0), 0u);
  EXPECT_NE(text.find("\n       Version             = 4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n       Product             = SQMDServer\n"), std::string::npos);
  EXPECT_NE(text.find("\n       Query type          = SQMDTellMe\n"), std::string::npos);
  EXPECT_NE(text.find("\n       Is From Addr in body= 1\n"), std::string::npos);
  // The dumps' order: From MD5 before CharsetId, Images Count before Images MD5.
  EXPECT_LT(text.find("From MD5"), text.find("CharsetId"));
  EXPECT_LT(text.find("Images Count"), text.find("Images MD5"));

  formatSqmdPackage(buffer, sizeof buffer, d);
  EXPECT_EQ(std::string(buffer).rfind(" Package content: Version = [4] Product = [SQMDServer] Query type = [SQMDTellMe]", 0),
            0u)
      << buffer;

  // A short buffer is cut and stays terminated.
  char small[16];
  // The result counts the characters stored, not the length the full dump would have had as
  // snprintf reports it.
  EXPECT_EQ(formatSqmdData(small, sizeof small, d), 15);
  EXPECT_EQ(std::strlen(small), 15u);

  char* logged = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&logged, &size);
  ASSERT_TRUE(file);
  logSqmdData(file, d);
  // Closing the stream brings logged and size up to date; the buffer then belongs to the test,
  // which frees it.
  std::fclose(file);
  EXPECT_EQ(std::string(logged, size), text);
  std::free(logged);
}

}  // namespace
